// The errors a web view reports to its delegate: the platform's domains and
// codes.
#pragma once

inline constexpr const char* NSURLErrorDomain = "NSURLErrorDomain";
inline constexpr const char* WebKitErrorDomain = "WebKitErrorDomain";

// The load stopped because the content is of a kind a web view does not
// show (a vCard download, say): "Frame load interrupted".
inline constexpr long long WebKitErrorFrameLoadInterruptedByPolicyChange = 102;

inline constexpr long long NSURLErrorUnknown = -1;
inline constexpr long long NSURLErrorCancelled = -999;   // a newer load (or stopLoading) replaced it
inline constexpr long long NSURLErrorBadURL = -1000;
inline constexpr long long NSURLErrorTimedOut = -1001;
inline constexpr long long NSURLErrorUnsupportedURL = -1002;   // not http or https
inline constexpr long long NSURLErrorCannotConnectToHost = -1004;
inline constexpr long long NSURLErrorNetworkConnectionLost = -1005;
inline constexpr long long NSURLErrorHTTPTooManyRedirects = -1007;
inline constexpr long long NSURLErrorDataLengthExceedsMaximum = -1103;
