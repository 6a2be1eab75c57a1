// The service's HTTP server: httplib's, but taking a request target with more
// than one "?", as the lookup service does. The app's template suggestion
// request carries the source address (with its own "?") in its query, and
// httplib alone refuses such a request line with 400.
//
// The one rule: only the request line changes on its way in — every "?"
// after the first is read as "%3F" — and targetAsSent() still gives the
// target exactly as the client sent it.
#pragma once

#include <httplib.h>

#include <string>

class LenientServer : public httplib::Server {
public:
    // The target of the request being handled on this thread, as sent.
    static std::string targetAsSent(const httplib::Request& req);

private:
    bool process_and_close_socket(socket_t sock) override;
};
