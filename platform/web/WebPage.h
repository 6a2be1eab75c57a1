// What a loaded page offers a user: its links, its forms with their fields
// and buttons, and its frames, found by a real HTML5 parser (gumbo), never
// by scanning the text. Also the two URL jobs of a page: resolving a
// reference against the page's address, and encoding a form for sending.
// The page is first cut to the bounds a browser keeps (open elements,
// attributes of a tag), so parsing stays linear in the page.
//
// The one rule: everything here is plain data taken from outside. A page's
// texts reach a request only through resolveURL (which escapes what a URL
// may not hold) and encodeForm (which escapes every byte that could end a
// field or a pair), so no value can add a field, a pair or a host of its own.
#pragma once

#include "platform/foundation/Text.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct WebLink {
    Text text;     // the link's text, white space collapsed
    Text href;     // as written
    Text url;      // resolved against the page; absent when it cannot be
    Text target;   // "_top", a frame name, ...
};

// One form control, in document order. Buttons are controls too: only the
// button that submits a form sends its name and value.
struct WebFormControl {
    enum class Kind { Field, Check, Button };
    Kind kind = Kind::Field;
    Text type;     // "text", "hidden", "checkbox", "select", "textarea", "submit", ...
    Text name;
    Text value;    // the initial value (a select's chosen option)
    Text label;    // a button's text
    bool checked = false;
    bool disabled = false;
    bool submits = false;   // a button that submits the form
};

struct WebForm {
    Text name, id;
    Text action;   // resolved; the page's address when none is given
    Text method;   // "GET" or "POST"
    std::vector<WebFormControl> controls;
};

struct WebFrameElement {
    Text name;
    Text src;      // as written
    Text url;      // resolved; absent when it cannot be
};

struct WebDocument {
    Text url;      // the page's address
    Text title;
    bool latin1 = false;   // decoded as ISO Latin-1 (forms are sent so)
    std::vector<WebLink> links;
    std::vector<WebForm> forms;
    std::vector<WebFrameElement> frames;
};

// Parses HTML bytes. The charset from the response (may be absent) chooses
// the decoding; without one, bytes that are not UTF-8 count as ISO Latin-1.
WebDocument parseWebDocument(std::string_view bytes, const Text& url, const Text& charset);

// Resolves a reference against an http or https base. A reference with a
// scheme of its own stays as it is; characters a URL may not hold (spaces,
// controls, non-ASCII as UTF-8) are percent-escaped. Absent when the
// reference is relative and the base is not http or https, or the result is
// not a URL.
Text resolveURL(const Text& base, const Text& reference);

// The URL's scheme in lower case ("http"); absent when it has none.
Text schemeOfURL(const Text& url);

// A form as the browser sends it: the form's name/value pairs in document
// order (the chosen button's among them), encoded as
// application/x-www-form-urlencoded in the page's charset.
struct WebFormSubmission {
    Text url;             // for GET the action with the pairs as its query
    Text method;          // "GET" or "POST"
    std::string body;     // for POST
};
// values: field name -> the text typed or the option chosen (for a check
// box or radio button, the value of the one to check). button: the name,
// value or text of the submit button to press; empty presses none. Absent,
// with the reason in *problem, when a value names no field of the form or no
// such button exists.
std::optional<WebFormSubmission> submitWebForm(const WebForm& form, const std::map<Text, Text>& values,
                                               const Text& button, bool latin1, Text* problem);
// Whether the form has every field named and such a button.
bool webFormMatches(const WebForm& form, const std::map<Text, Text>& values, const Text& button);
