/*
 * Lets an account read and publish its calendar files over HTTP. A request first passes the owner
 * check and the file name check; without a body reader it is answered from the database, otherwise
 * the body is read, checked and parsed. Nothing is stored until the text has parsed, and the shelf
 * is updated last, with the revision that the database write returned.
 */
#include "refservice/Publishing.h"

#include "refservice/Calendar.h"
#include "refservice/FailureLog.h"
#include "refservice/HttpServer.h"
#include "refservice/Limits.h"
#include "refservice/OwnerCheck.h"
#include "refservice/Text.h"
#include "refservice/TextAnswer.h"

#include <httplib.h>

#include <memory>
#include <utility>

namespace tw::refservice {

std::string calendarNameOfFile(const std::string& fileName)
{
    // Five characters are the shortest acceptable name, such as "a.ics". The size test must come
    // first, because the subtraction would wrap around for a shorter name and substr would throw.
    // The extension matches in any case, so "Work.ICS" gives "Work".
    if (fileName.size() < 5 || lowerAscii(fileName.substr(fileName.size() - 4)) != ".ics")
        return {};
    std::string name = fileName.substr(0, fileName.size() - 4);
    // The limit of 128 is in bytes. Refusing a leading dot also rules out "." and ".." as names.
    if (name.empty() || name.size() > 128 || !isValidUtf8(name) || name.front() == '.')
        return {};
    // U+FFFE and U+FFFF are no characters: no answer or feed could carry the name.
    if (name.find("\xef\xbf\xbe") != std::string::npos || name.find("\xef\xbf\xbf") != std::string::npos)
        return {};
    if (holdsControlOrOverride(name) || name.find_first_of("/\\") != std::string::npos)
        return {};
    return name;
}

void Publishing::handle(const httplib::Request& request, httplib::Response& response,
                        const httplib::ContentReader* reader)
{
    const std::string owner = request.matches[1];
    const std::string file = request.matches[2];
    Account account;
    if (!checkOwner(m_credentials, request, owner, &account, response))
        return;
    std::string name = calendarNameOfFile(file);
    if (name.empty()) {
        sendText(response, 400, "The file name must be a calendar name followed by \".ics\".");
        return;
    }
    if (!reader) {
        const Result<std::string> existing = m_database.calendarText(account.id, name);
        if (existing.code() == ErrorCode::NotFound)
            sendText(response, 404, "No such calendar.");
        else if (!existing)
            sendText(response, 500, "The calendar could not be read.");
        else {
            // The answer is behind credentials, so caches are told to keep no copy.
            response.set_header("Cache-Control", "no-store");
            response.set_content(*existing, "text/calendar; charset=utf-8");
        }
        return;
    }
    // A publication only needs to know whether the calendar exists.
    const Result<std::int64_t> found = m_database.calendarRevision(account.id, name);
    // Not finding the calendar is fine here, as it means a first publication. Another error ends
    // the request before the body is read.
    if (!found && found.code() != ErrorCode::NotFound) {
        sendText(response, 500, "The calendar could not be read.");
        return;
    }
    std::string ics;
    switch (readBody(*reader, kMaxCalendarBytes, &ics)) {
    case BodyRead::Complete:
        break;
    case BodyRead::TooLarge:
        sendText(response, 413, "The calendar is too large.");
        return;
    case BodyRead::Broken:
        sendText(response, 400, "The calendar did not arrive whole.");
        return;
    }
    if (!isValidUtf8(ics)) {
        sendText(response, 400, "Malformed calendar: the text is not UTF-8.");
        return;
    }
    // The check's parse is the one visitors are served from: a second parse
    // by the next visitor would hold a second copy beside the kept one.
    std::string error;
    std::shared_ptr<const Calendar> parsed = Calendar::parse(ics, &error);
    if (!parsed) {
        sendText(response, 400, "Malformed calendar: " + error);
        return;
    }
    const Result<std::int64_t> revision = m_database.putCalendar(account.id, name, ics);
    if (revision.code() == ErrorCode::NotFound) {
        // The account was deleted while its calendar arrived: its
        // credentials are refused now.
        refuseCredentials(response);
        return;
    }
    if (!revision) {
        logFailure(revision.error());
        sendText(response, 500, "The calendar could not be stored.");
        return;
    }
    // The shelf changes only after the write succeeded, so a failed store leaves the entry it had.
    m_calendars.replace(account.id, name, *revision, std::move(parsed));
    // 204 reports a replaced calendar, 201 a new one, judged by the lookup made before the body
    // was read.
    response.status = found ? 204 : 201;
}

} // namespace tw::refservice
