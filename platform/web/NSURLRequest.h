// A URL load request: the address, the address of the frame's top document,
// the method, the body and header fields. The web view hands one to its
// delegate for every load it would start.
//
//   +"requestWithURL:" "URL" "mainDocumentURL" "HTTPMethod" "HTTPBody"
//   "valueForHTTPHeaderField:" "description"                    (NSURLRequest)
//   "setURL:" "setMainDocumentURL:" "setHTTPMethod:" "setHTTPBody:"
//   "setValue:forHTTPHeaderField:"                           (NSMutableURLRequest)
//
// URLs are NSURL objects; the body is bytes (std::string), empty for none.
//
// A request also says who started it (initiator()): the web view fills that
// in for every request it asks its delegate about, so a delegate can tell a
// page's own navigations from those another page made for it.
#pragma once

#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"

#include <string>
#include <utility>
#include <vector>

// Who started a request. The document is the page whose link, form, frame
// or script asked for it: absent when the app itself loaded the request
// (loadRequest:, an HTML string). A redirect keeps the initiator of the
// request it answered and adds that request's address to `redirects`.
struct URLRequestInitiator {
    Text document;
    std::vector<Text> redirects;   // the earlier hops, the first first
    bool userAction = false;       // the user's own tap or submission on the document
};

class NSURLRequest : public Object {
public:
    OBJC_CLASS(NSURLRequest, Object)
    // Method "GET", no body, no header fields.
    explicit NSURLRequest(Text url);

    const Text& url() const { return url_; }
    const Text& mainDocumentURL() const { return mainDocumentURL_; }
    const Text& method() const { return method_; }
    const std::string& body() const { return body_; }
    const std::vector<std::pair<Text, Text>>& headerFields() const { return headers_; }
    const URLRequestInitiator& initiator() const { return initiator_; }
    // Set by the web view; by the app for a load it makes on a page's behalf.
    void setInitiator(URLRequestInitiator initiator) { initiator_ = std::move(initiator); }

protected:
    Text url_, mainDocumentURL_;
    Text method_ = Text("GET");
    std::string body_;
    std::vector<std::pair<Text, Text>> headers_;
    URLRequestInitiator initiator_;

private:
    static Ref<Object> requestWithURL(Class*, SEL, id url);
    static Ref<Object> URL(id self, SEL);
    static Ref<Object> mainDocumentURLImpl(id self, SEL);
    static Text HTTPMethod(id self, SEL);
    static std::string HTTPBody(id self, SEL);
    static Text valueForHTTPHeaderField(id self, SEL, Text name);
    static Text description(id self, SEL);
};

class NSMutableURLRequest : public NSURLRequest {
public:
    OBJC_CLASS(NSMutableURLRequest, NSURLRequest)
    explicit NSMutableURLRequest(Text url) : NSURLRequest(std::move(url)) {}

private:
    static void setURL(id self, SEL, id url);
    static void setMainDocumentURL(id self, SEL, id url);
    static void setHTTPMethod(id self, SEL, Text method);
    static void setHTTPBody(id self, SEL, std::string body);
    static void setValueForHTTPHeaderField(id self, SEL, Text value, Text name);
};
