/*
 * Answers the plug-in's form posts with property-list results. Each endpoint first runs the shared
 * opening step, which parses the form, compares the build number and authenticates; if that fails,
 * the answer it prepared is returned unchanged. From then on the account is known, and its id goes
 * into each database call, so a request works on the data of the account that signed in.
 * Unexpected database errors are logged in detail, while the client only learns of a service
 * error.
 */
#include "refservice/ProtocolEndpoints.h"

#include "protocol/UploadParameters.h"
#include "refservice/FailureLog.h"
#include "refservice/Identifiers.h"
#include "refservice/Protocol.h"

#include <utility>
#include <vector>

namespace tw::refservice {

bool ProtocolEndpoints::begin(const std::string& body, Params* params, Account* account, PlistAnswer* answer,
                              Caller* caller)
{
    std::string error;
    if (!parseForm(body, false, protocolFormLimits(), params, &error)) {
        *answer = PlistAnswer(result::invalidParameters);
        return false;
    }
    auto build = params->find(protocol::field::pluginBuildNumber);
    auto login = params->find(protocol::field::login);
    auto password = params->find(protocol::field::password);
    if (build == params->end() || login == params->end() || password == params->end()) {
        *answer = PlistAnswer(result::invalidParameters);
        return false;
    }
    // The build is compared as exact text and before authentication, so an unsuitable plug-in is
    // told about its build even when its password is wrong too.
    if (build->second != protocol::pluginBuildNumberText()) {
        *answer = PlistAnswer(result::badBuildNumber);
        return false;
    }
    switch (authenticate(m_credentials, login->second, password->second, account, caller)) {
    case Auth::Ok:
        return true;
    // A throttled login gets the same answer as a wrong one, so the reply does not reveal that
    // throttling is in force.
    case Auth::Unknown:
    case Auth::Throttled:
        *answer = PlistAnswer(result::invalidLogin);
        return false;
    // A check that could not be carried out leaves the switch and is reported as a service error,
    // not as a bad login.
    case Auth::Failed:
        break;
    }
    *answer = PlistAnswer(result::serviceError);
    return false;
}

PlistAnswer ProtocolEndpoints::calendarList(const std::string& body, Caller* caller)
{
    Params params;
    Account account;
    PlistAnswer answer(result::ok);
    if (!begin(body, &params, &account, &answer, caller))
        return answer;
    const Result<std::vector<std::string>> names = m_database.calendarNames(account.id);
    if (!names) {
        logFailure(names.error());
        return PlistAnswer(result::serviceError);
    }
    std::vector<std::vector<std::pair<std::string, std::string>>> items;
    // Names come without their extension, so "Work" is listed as "Work.ics".
    for (const auto& name : *names)
        items.push_back({{protocol::answer::filename, name + ".ics"}});
    answer.setArray(protocol::answer::calendars, std::move(items));
    return answer;
}

PlistAnswer ProtocolEndpoints::account(const std::string& body, Caller* caller)
{
    Params params;
    Account account;
    PlistAnswer answer(result::ok);
    if (!begin(body, &params, &account, &answer, caller))
        return answer;
    if (text(params, protocol::field::action) != protocol::action::validate)
        return PlistAnswer(result::invalidParameters);
    answer.set(protocol::answer::publishURL, m_addresses.publish(account.name));
    answer.set(protocol::answer::accountID, account.publicId);
    return answer;
}

PlistAnswer ProtocolEndpoints::calendar(const std::string& body, Caller* caller)
{
    Params params;
    Account account;
    PlistAnswer answer(result::ok);
    if (!begin(body, &params, &account, &answer, caller))
        return answer;
    std::string action = text(params, protocol::field::action);
    if (action != protocol::action::create && action != protocol::action::update)
        return PlistAnswer(result::invalidParameters);
    Params settings;
    std::string error;
    // The page id must be present even for a create, although its value is then replaced by the id
    // the database returns.
    if (!params.contains(protocol::field::pageID) || !validatePageSettings(params, &settings, &error))
        return PlistAnswer(result::invalidParameters);

    std::string pageId = text(params, protocol::field::pageID);
    // Both branches leave a failure in this one result, so the check after them covers create and
    // update alike.
    Result<void> stored;
    if (action == protocol::action::create) {
        Result<std::string> created = m_database.createPage(account.id, settings);
        if (created)
            pageId = std::move(created).value();
        else
            stored = created.error();
    } else {
        if (!isPageId(pageId))
            return PlistAnswer(result::invalidParameters);
        stored = m_database.updatePage(account.id, pageId, settings);
        // An id that is well-formed but not found for this account counts as a mistake in the
        // request and is not logged.
        if (stored.code() == ErrorCode::NotFound)
            return PlistAnswer(result::invalidParameters);
    }
    if (!stored) {
        logFailure(stored.error());
        return PlistAnswer(result::serviceError);
    }
    answer.set(protocol::answer::accountID, account.publicId);
    answer.set(protocol::answer::pageID, pageId);
    answer.set(protocol::answer::visitURL, m_addresses.visit(pageId));
    if (isOn(settings, "rssActive"))
        answer.set(protocol::answer::rssURL, m_addresses.rss(pageId));
    return answer;
}

} // namespace tw::refservice
