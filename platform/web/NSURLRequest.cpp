/*
 * Holds a request's fields and answers for them by selector. Addresses are kept as text: a URL
 * object coming in is reduced to its absolute string, and the getters build a new NSURL on each
 * call. The setters are registered on the mutable class alone, though the fields they write belong
 * to the base class. Header fields form an ordered list with one entry per name, compared without
 * regard to case.
 */
#include "platform/web/NSURLRequest.h"

#include "platform/ui/UIScreen.h"
#include "platform/ui/UISupport.h"

#include <algorithm>

namespace {
Text urlText(id url, const char* selector) {
    // No URL becomes absent text, the value that the rest of the class reads as "no address".
    NSURL* u = ui::expectKind<NSURL>(url, selector, "an NSURL");
    return u ? u->absoluteString() : Text();
}

// Absent and empty differ here: absent text gives no object, empty text still gives an NSURL.
Ref<Object> urlObject(const Text& t) { return t.isAbsent() ? nullptr : makeObject<NSURL>(t); }
}  // namespace

NSURLRequest::NSURLRequest(Text url) : url_(std::move(url)) {}

void NSURLRequest::setUpClass(Class* c) {
    c->addClassMethod("requestWithURL:", &NSURLRequest::requestWithURL);
    c->addMethod("URL", &NSURLRequest::URL);
    c->addMethod("mainDocumentURL", &NSURLRequest::mainDocumentURLImpl);
    c->addMethod("HTTPMethod", &NSURLRequest::HTTPMethod);
    c->addMethod("HTTPBody", &NSURLRequest::HTTPBody);
    c->addMethod("valueForHTTPHeaderField:", &NSURLRequest::valueForHTTPHeaderField);
    c->addMethod("description", &NSURLRequest::description);
}

// A request of the class asked (the mutable one too); no URL gives none.
Ref<Object> NSURLRequest::requestWithURL(Class* cls, SEL, id url) {
    Text t = urlText(url, "requestWithURL:");
    if (t.isAbsent()) return nullptr;
    // A class derived further gets one of these two classes, not an instance of itself.
    if (cls->isSubclassOf(NSMutableURLRequest::cls())) return makeObject<NSMutableURLRequest>(t);
    return makeObject<NSURLRequest>(t);
}

Ref<Object> NSURLRequest::URL(id self, SEL) { return urlObject(static_cast<NSURLRequest*>(self)->url_); }
Ref<Object> NSURLRequest::mainDocumentURLImpl(id self, SEL) {
    return urlObject(static_cast<NSURLRequest*>(self)->mainDocumentURL_);
}
Text NSURLRequest::HTTPMethod(id self, SEL) { return static_cast<NSURLRequest*>(self)->method_; }
std::string NSURLRequest::HTTPBody(id self, SEL) { return static_cast<NSURLRequest*>(self)->body_; }

Text NSURLRequest::valueForHTTPHeaderField(id self, SEL, Text name) {
    for (const auto& [n, v] : static_cast<NSURLRequest*>(self)->headers_)
        if (n.equalsIgnoringCase(name)) return v;
    // Absent means the field is not there; a field set to empty text is returned as empty.
    return Text();
}

Text NSURLRequest::description(id self, SEL) {
    auto* r = static_cast<NSURLRequest*>(self);
    return Text("<" + className(r).utf8() + ": " + ui::describeAddress(r) + "> { URL: " + r->url_.utf8() + " }");
}

void NSMutableURLRequest::setUpClass(Class* c) {
    c->addMethod("setURL:", &NSMutableURLRequest::setURL);
    c->addMethod("setMainDocumentURL:", &NSMutableURLRequest::setMainDocumentURL);
    c->addMethod("setHTTPMethod:", &NSMutableURLRequest::setHTTPMethod);
    c->addMethod("setHTTPBody:", &NSMutableURLRequest::setHTTPBody);
    c->addMethod("setValue:forHTTPHeaderField:", &NSMutableURLRequest::setValueForHTTPHeaderField);
}

void NSMutableURLRequest::setURL(id self, SEL, id url) {
    // Setting no URL is allowed and leaves the address absent, so "URL" then answers none.
    static_cast<NSMutableURLRequest*>(self)->url_ = urlText(url, "setURL:");
}

void NSMutableURLRequest::setMainDocumentURL(id self, SEL, id url) {
    static_cast<NSMutableURLRequest*>(self)->mainDocumentURL_ = urlText(url, "setMainDocumentURL:");
}

// Methods are upper case on the wire.
void NSMutableURLRequest::setHTTPMethod(id self, SEL, Text method) {
    // The method is never left empty, and "post" is stored as "POST", the spelling the web view
    // compares with when it follows a redirect.
    static_cast<NSMutableURLRequest*>(self)->method_ = method.isEmpty() ? Text("GET") : method.upper();
}

void NSMutableURLRequest::setHTTPBody(id self, SEL, std::string body) {
    static_cast<NSMutableURLRequest*>(self)->body_ = std::move(body);
}

// An absent value removes the field.
void NSMutableURLRequest::setValueForHTTPHeaderField(id self, SEL, Text value, Text name) {
    auto& headers = static_cast<NSMutableURLRequest*>(self)->headers_;
    // The old entry goes whatever its spelling: setting "content-type" replaces "Content-Type",
    // takes the new spelling and moves to the end of the list.
    auto it = std::find_if(headers.begin(), headers.end(), [&](const auto& h) { return h.first.equalsIgnoringCase(name); });
    if (it != headers.end()) headers.erase(it);
    // Both must be present, but either may be empty: an empty value is stored as a field, not
    // treated as a removal.
    if (value.isPresent() && name.isPresent()) headers.emplace_back(name, value);
}
