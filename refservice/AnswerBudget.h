#pragma once

#include <cstddef>

namespace tw::refservice {

/// The most an answer built for one request may hold, in bytes: past it the
/// answer is cut, says how many events it leaves out, and is never built
/// whole. The month data (and the script that carries it) and the feed.
inline constexpr std::size_t kMonthDataBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kFeedBytes = 4 * 1024 * 1024;
/// The subscription file, written out again with the system's definitions
/// of the zones it names: as much as a calendar may be when published.
inline constexpr std::size_t kSubscriptionBytes = 4 * 1024 * 1024;

/// Keeps count of an answer's size against its budget and of the events it
/// had to leave out.
class AnswerBudget
{
public:
    explicit AnswerBudget(std::size_t bytes) : m_left(bytes) {}

    /// Takes `bytes` from what is left; false (nothing taken) when they do not fit.
    bool take(std::size_t bytes)
    {
        if (m_full || bytes > m_left) {
            m_full = true;
            return false;
        }
        m_left -= bytes;
        return true;
    }
    /// Once an event did not fit, none after it is taken either, so that
    /// what is shown is a prefix of the answer in its order.
    bool full() const { return m_full; }
    void leaveOut(std::size_t events = 1) { m_leftOut += events; }
    std::size_t leftOut() const { return m_leftOut; }

private:
    std::size_t m_left;
    bool m_full = false;
    std::size_t m_leftOut = 0;
};

} // namespace tw::refservice
