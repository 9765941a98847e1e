/*
 * Fills a response with a status and a newline-ended message as UTF-8 plain text.
 */
#include "refservice/TextAnswer.h"

#include <httplib.h>

namespace tw::refservice {

void sendText(httplib::Response& response, int status, const std::string& message)
{
    response.status = status;
    response.set_content(message + "\n", "text/plain; charset=utf-8");
}

} // namespace tw::refservice
