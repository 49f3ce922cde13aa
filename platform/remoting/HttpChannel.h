#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class THttpClient;

// Carries binary messages to the data server as HTTP POST bodies, through THttpClient (so the
// wait keeps the windows painting and handles no user input).
class TROHttpChannel {
public:
    // The server gets 20 s without a byte and 60 s for the whole exchange: the call blocks the
    // program, and one answer is a few hundred bytes.
    static constexpr int DefaultReadTimeout = 20000;
    static constexpr int DefaultTotalTimeout = 60000;
    static constexpr int64_t DefaultMaxResponseSize = 16 * 1024 * 1024;

    TROHttpChannel();
    ~TROHttpChannel();
    TROHttpChannel(const TROHttpChannel&) = delete;
    TROHttpChannel& operator=(const TROHttpChannel&) = delete;

    std::string TargetUrl;
    std::string UserAgent = "RemObjects SDK";
    std::string ContentType = "application/octet-stream";
    int ReadTimeout = DefaultReadTimeout;
    int TotalTimeout = DefaultTotalTimeout;
    int64_t MaxResponseSize = DefaultMaxResponseSize;

    // "http://<host>/BIN" for a host, or host:port; without a port it is 80.
    static std::string UrlForHost(std::string_view hostAndPort, std::string_view path = "/BIN");

    // Posts one message and returns the reply's body. An error status whose body is an
    // exception message returns that body, so that the server's exception is what the caller
    // sees; any other failure raises EROTransportError.
    std::string Dispatch(const std::string& message);

private:
    std::unique_ptr<THttpClient> FHttp;
};
