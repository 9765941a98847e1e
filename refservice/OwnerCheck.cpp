#include "refservice/OwnerCheck.h"

#include "refservice/Caller.h"
#include "refservice/Crypto.h"
#include "refservice/Identifiers.h"
#include "refservice/Text.h"
#include "refservice/TextAnswer.h"

#include <httplib.h>
#include <openssl/evp.h>

namespace tw::refservice {

namespace {

/// 429 for a caller whose credentials failed too often: nothing was checked.
void sendTooManyFailures(httplib::Response& response, std::chrono::seconds wait)
{
    response.set_header("Retry-After", std::to_string(wait.count()));
    response.set_header("Cache-Control", "no-store");
    sendText(response, 429, "Too many failed sign-ins: try again in " + std::to_string(wait.count()) + " s.");
}

/// Decodes the "user:password" of an HTTP Basic authorization header.
bool basicCredentials(const httplib::Request& request, std::string* user, std::string* password)
{
    std::string header = request.get_header_value("Authorization");
    if (header.size() < 7 || lowerAscii(header.substr(0, 6)) != "basic ")
        return false;
    std::string encoded = header.substr(6);
    while (!encoded.empty() && encoded.front() == ' ')
        encoded.erase(encoded.begin());
    if (encoded.empty() || encoded.size() > 1024 || encoded.size() % 4 != 0)
        return false;
    std::string decoded(encoded.size() / 4 * 3, '\0');
    int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                 reinterpret_cast<const unsigned char*>(encoded.data()),
                                 static_cast<int>(encoded.size()));
    if (length < 0)
        return false;
    std::size_t padding = 0;
    if (encoded.ends_with("=="))
        padding = 2;
    else if (encoded.ends_with("="))
        padding = 1;
    decoded.resize(static_cast<std::size_t>(length) - padding);
    auto colon = decoded.find(':');
    if (colon == std::string::npos)
        return false;
    *user = decoded.substr(0, colon);
    *password = decoded.substr(colon + 1);
    return true;
}

} // namespace

bool checkOwner(CredentialCheck& credentials, const httplib::Request& request, const std::string& owner,
                Account* account, httplib::Response& response)
{
    std::string user, password;
    const bool given = basicCredentials(request, &user, &password);
    // A name of the wrong form or for another folder is checked as an unknown
    // one, so that every check given credentials costs one key derivation.
    const bool addressed = given && user == owner && isAccountName(user);
    Caller caller{request.remote_addr};
    // The name counted is the one given, so that guesses at another folder
    // or at a name of the wrong form are slowed alike.
    const Auth checked = given ? authenticate(credentials, addressed ? user : std::string(),
                                              credentialDigest(user, password), account, &caller)
                               : Auth::Unknown;
    if (checked == Auth::Ok && addressed)
        return true;
    if (checked == Auth::Throttled) {
        sendTooManyFailures(response, caller.retryAfter);
        return false;
    }
    refuseCredentials(response);
    return false;
}

void refuseCredentials(httplib::Response& response)
{
    response.set_header("WWW-Authenticate", "Basic realm=\"Tidewell\", charset=\"UTF-8\"");
    response.set_header("Cache-Control", "no-store");
    sendText(response, 401, "Authentication required.");
}

} // namespace tw::refservice
