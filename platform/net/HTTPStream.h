// HTTP request message and blocking read stream over libcurl: GET, or POST
// with a body.
//
// A ReadStream is a pull read: bytes are taken from the network only while
// the caller is inside read(), and less than 16 KB is held ahead of the
// caller, so a page of many megabytes never sits in memory and a reader that
// stops early has taken little more off the socket than it read. Closing a
// stream before its body is read drops the connection.
//
// Credentials in a URL (user:secret@host), also in a redirect's, are never
// sent: no request carries an Authorization header unless the caller set one.
//
// One stream belongs to one thread at a time; different streams may be used
// on different threads at once.
#pragma once

#include "platform/foundation/Text.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

inline constexpr const char* kCFHTTPVersion1_1 = "HTTP/1.1";
inline constexpr const char* kCFStreamPropertyHTTPShouldAutoredirect =
    "kCFStreamPropertyHTTPShouldAutoredirect";
inline constexpr const char* kCFStreamPropertyReadTimeout = "_kCFStreamPropertyReadTimeout";
inline constexpr const char* kCFStreamPropertyWriteTimeout = "_kCFStreamPropertyWriteTimeout";
// Ours, not the platform's: a bound on the whole transfer (see setProperty).
inline constexpr const char* kReadStreamPropertyTransferDeadline = "ReadStreamTransferDeadline";

class HTTPMessage {
public:
    // method "GET" or "POST", the URL as text (sent as written), version
    // "HTTP/1.1".
    HTTPMessage(const Text& method, const Text& url, const Text& version);

    const Text& method() const { return method_; }
    const Text& url() const { return url_; }
    const Text& version() const { return version_; }

    // Sets or replaces (name compared without regard to case) one header.
    // An absent value removes the header. A name that is empty or holds a
    // colon, white space or a control character, and a value holding CR, LF
    // or NUL, are refused (false): they would split the request.
    bool setHeaderField(const Text& name, const Text& value);
    Text headerField(const Text& name) const;   // absent when not set
    const std::vector<std::pair<Text, Text>>& headerFields() const { return headers_; }

    // The bytes a POST sends (without a Content-Type header of the caller's,
    // they go as a form, "application/x-www-form-urlencoded").
    void setBody(std::string bytes) { body_ = std::move(bytes); }
    const std::string& body() const { return body_; }

private:
    Text method_, url_, version_;
    std::vector<std::pair<Text, Text>> headers_;
    std::string body_;
};

// The status line and header fields of a response, as received (values
// decoded as ISO Latin-1).
struct HTTPResponseHeader {
    long statusCode = 0;
    std::vector<std::pair<Text, Text>> fields;
    // The first field of that name (compared without regard to case); absent
    // when there is none.
    Text headerField(const Text& name) const;
};

class ReadStream {
public:
    // The stream keeps its own copy of the request.
    explicit ReadStream(const HTTPMessage& request);
    ~ReadStream();
    ReadStream(const ReadStream&) = delete;
    ReadStream& operator=(const ReadStream&) = delete;

    // Before open() only. kCFStreamPropertyHTTPShouldAutoredirect takes a
    // bool; the read and write time-outs take a positive number of seconds
    // (no progress for that long on the platform clock fails the stream; the
    // write time-out also bounds connecting; unset, each is 60 s).
    // kReadStreamPropertyTransferDeadline takes a positive number of seconds
    // from open() on the platform clock, however the bytes trickle in: then
    // the transfer stops, the bytes that had arrived are still handed out and
    // reads answer 0 as at the end of the body, with errorDescription() saying
    // it timed out; unset, there is none. An unknown name, a value of the
    // wrong kind or a call after open() answers false.
    bool setProperty(const std::string& name, bool value);
    bool setProperty(const std::string& name, std::int32_t value);

    // Starts the request. False, with errorDescription(), when the request
    // cannot be sent at all (URL not http/https or not parseable, method or
    // version not supported); the transfer itself is checked by read().
    bool open();

    // Up to max body bytes (any HTTP status); 0 at the end of the body (or at
    // the transfer deadline); -1 on failure, after every byte that arrived
    // before the failure was handed out.
    long read(unsigned char* buf, std::size_t max);

    // Stops the transfer (if still running), drops the connection and frees
    // everything. Reads after close() fail. Called by the destructor.
    void close();

    // What made open() or read() fail, or the transfer deadline that ended
    // it; absent while nothing of that happened.
    Text errorDescription() const;

    // The response's header once all of it has arrived, which is so after any
    // read() that answered bytes or the end; none before. When redirects are
    // followed, the last response's.
    std::optional<HTTPResponseHeader> responseHeader() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
