/*
 * Tests the parts that turn HTML into a page's links, forms and frames, with no server or web view
 * involved. Addresses are resolved against a base, markup is parsed into a WebDocument, and a
 * WebForm from it, or one built by hand, is turned into the address or body to send. The later
 * tests feed the parser extreme input and check that ordinary content around it is still found.
 */
#include "platform/web/WebPage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WebPage, ReferencesResolveAgainstThePage) {
    // Has a port, a query and a fragment, so the cases can show which of these a reference keeps.
    // For example "../up?q=2" leaves /a/b/ for /a/, and the empty reference keeps the query but
    // loses the fragment.
    const Text base("http://h.example:8080/a/b/c.aspx?x=1#f");
    struct Case {
        const char* reference;
        const char* expected;   // nullptr: absent
    } cases[] = {
        {"d.html", "http://h.example:8080/a/b/d.html"},
        {"../up?q=2", "http://h.example:8080/a/up?q=2"},
        {"?only=1", "http://h.example:8080/a/b/c.aspx?only=1"},
        {"#top", "http://h.example:8080/a/b/c.aspx?x=1#top"},
        {"", "http://h.example:8080/a/b/c.aspx?x=1"},
        {"//other/p", "http://other/p"},
        {" a b\"<>.html ", "http://h.example:8080/a/b/a%20b%22%3C%3E.html"},
        {"s\xC3\xB6k?q=\xC3\xA5", "http://h.example:8080/a/b/s%C3%B6k?q=%C3%A5"},
        {"mailto:x@y.se?subject=a b", "mailto:x@y.se?subject=a b"},
        {"HTTP://UP.example/X", "http://UP.example/X"},
    };
    // Outer spaces are trimmed and inner ones escaped as %20, but the mailto address comes back as
    // it was, space included, since it is not resolved against the page.
    for (const auto& c : cases) {
        Text got = resolveURL(base, Text(c.reference));
        EXPECT_EQ(got.utf8(), c.expected) << c.reference;
    }
    // about:blank has no path to resolve against, so a relative reference gives an absent text,
    // while a full address needs no base.
    EXPECT_TRUE(resolveURL(Text("about:blank"), Text("x.html")).isAbsent());
    EXPECT_EQ(resolveURL(Text("about:blank"), Text("https://s/x")), Text("https://s/x"));
}

TEST(WebPage, FormsKeepDocumentOrderAndDefaults) {
    const std::string html =
        "<form name='f' method='POST' action='/go?old=1'>"
        "<input name='a' value='1'><input type='radio' name='r' value='x'><input type='radio' name='r' value='y' checked>"
        "<select name='s'><option>first</option><option value='v2' selected>second</option></select>"
        "<textarea name='t'>some text</textarea><input name='off' disabled value='z'>"
        "<input type='image' name='map'><button type='button' name='nope'>No</button><button name='b' value='B'>Send</button>"
        "</form><input name='outside'>";
    WebDocument doc = parseWebDocument(html, Text("http://s/p/page"), Text());
    ASSERT_EQ(doc.forms.size(), 1u);
    const WebForm& form = doc.forms[0];
    EXPECT_EQ(form.action, Text("http://s/go?old=1"));
    EXPECT_EQ(form.method, Text("POST"));
    // The disabled field and the plain button count among the nine, though neither is sent; the
    // input after the form's end tag does not count.
    EXPECT_EQ(form.controls.size(), 9u);

    Text problem;
    auto sent = submitWebForm(form, {}, Text("Send"), false, &problem);
    ASSERT_TRUE(sent) << problem.utf8();
    // Only the checked radio button is sent, the select gives the value of its selected option,
    // and the image button is left out because it was not the one pressed.
    EXPECT_EQ(sent->body, "a=1&r=y&s=v2&t=some+text&b=B");
    sent = submitWebForm(form, {{Text("r"), Text("x")}}, Text("map"), false, &problem);
    ASSERT_TRUE(sent);
    // Picking x replaces the default y in the same place. A pressed image button sends a pair of
    // coordinates, here both 0, instead of a value.
    EXPECT_EQ(sent->body, "a=1&r=x&s=v2&t=some+text&map.x=0&map.y=0");
    // The radio group offers x and y, so q cannot be chosen.
    EXPECT_FALSE(submitWebForm(form, {{Text("r"), Text("q")}}, Text(""), false, &problem));
    EXPECT_FALSE(submitWebForm(form, {{Text("outside"), Text("q")}}, Text(""), false, &problem));
    EXPECT_FALSE(submitWebForm(form, {}, Text("No"), false, &problem));   // not a submit button
}

TEST(WebPage, ValuesCannotAddPairsAndGoInThePagesCharset) {
    WebForm form;
    // A GET form replaces the action's query, so neither drop=1 nor the fragment appears in the
    // results.
    form.action = Text("http://s/q?drop=1#frag");
    form.method = Text("GET");
    WebFormControl field;
    field.name = Text("who");
    field.value = Text("");
    form.controls.push_back(field);
    auto utf8 = submitWebForm(form, {{Text("who"), Text("a&b=c+d ?#\xC3\xA5\xE2\x82\xAC")}}, Text(""), false, nullptr);
    ASSERT_TRUE(utf8);
    // The &, =, + and # of the value are escaped, so it stays one pair; the space becomes a +.
    EXPECT_EQ(utf8->url, Text("http://s/q?who=a%26b%3Dc%2Bd+%3F%23%C3%A5%E2%82%AC"));
    auto latin1 = submitWebForm(form, {{Text("who"), Text("\xC3\xA5\xE2\x82\xAC")}}, Text(""), true, nullptr);
    ASSERT_TRUE(latin1);
    // In Latin-1 the first letter is the single byte E5. The euro sign has no place there, so it
    // is written as the character reference &#8364; and that is then escaped in turn.
    EXPECT_EQ(latin1->url, Text("http://s/q?who=%E5%26%238364%3B"));
}

TEST(WebPage, CharsetFromHeaderMetaOrBytes) {
    const std::string latin1Bytes = "<a href='/x'>S\xF6k</a>";
    // A lone F6 byte is not valid UTF-8, and with no charset declared it is read as Latin-1.
    EXPECT_EQ(parseWebDocument(latin1Bytes, Text("http://s/"), Text()).links.at(0).text, Text("S\xC3\xB6k"));
    WebDocument meta = parseWebDocument("<meta charset='iso-8859-1'><a href='/x'>Go</a>", Text("http://s/"), Text());
    EXPECT_TRUE(meta.latin1);
    WebDocument header = parseWebDocument("<a href='/x'>S\xC3\xB6k</a>", Text("http://s/"), Text("UTF-8"));
    EXPECT_FALSE(header.latin1);
    EXPECT_EQ(header.links.at(0).text, Text("S\xC3\xB6k"));
}

TEST(WebPage, DeeplyNestedPagesParseWithoutRecursion) {
    std::string html;
    // None of these is closed, so the tree is 300000 levels deep. Code that called itself once per
    // level would risk running out of stack.
    for (int i = 0; i < 300000; ++i) html += "<span>";
    html += "<a href='/deep'>deep</a><iframe src='/f'></iframe>";
    WebDocument doc = parseWebDocument(html, Text("http://s/"), Text());
    ASSERT_EQ(doc.links.size(), 1u);
    EXPECT_EQ(doc.links[0].url, Text("http://s/deep"));
    ASSERT_EQ(doc.frames.size(), 1u);
    EXPECT_EQ(doc.frames[0].url, Text("http://s/f"));
}

// Hostile shapes, each far past the depth bound, then what the user needs:
// it is all still found, with the form's fields in their form.
TEST(WebPage, WhatTheUserNeedsIsFoundPastTheDepthBound) {
    auto repeated = [](const std::string& piece, int times) {
        std::string s;
        for (int i = 0; i < times; ++i) s += piece;
        return s;
    };
    std::string unclosed;
    // Each tag has its own id because an HTML parser reopens at most three identical formatting
    // elements; different ones all pile up.
    for (int i = 0; i < 3000; ++i) unclosed += "<b id=" + std::to_string(i) + ">x";
    const struct {
        const char* shape;
        std::string before;
        bool html = true;   // false: after <svg> a textarea's tags count as tags
    } cases[] = {
        {"nested div", repeated("<div>", 3000)},
        {"div closed by its own end tags", repeated("<div>", 3000) + repeated("</div>", 2000)},
        {"unclosed formatting", unclosed},
        {"nested tables", repeated("<table><tr><td>", 1000) + repeated("</td></tr></table>", 1000)},
        {"self-closed div", repeated("<div/>", 3000)},
        {"after foreign content", "<svg><path/><title>t</title></svg>" + repeated("<div>", 3000), false},
        {"script and comments", "<script>var s = '<div>';</script><!-->" + repeated("<div><!-- <p> -->", 3000)},
        {"unclosed options", "<select>" + repeated("<option>o", 3000) + "</select>" + repeated("<span>", 100)},
    };
    // The same ending follows each shape, so the checks in the loop can be shared.
    const std::string after =
        "<a href='/after'>after <i>it</i></a>"
        "<form action='/send' method=post><input name=q value=v><select name=s><option>one</select>"
        "<textarea name=t><b>kept</b></textarea><button name=go value=1>Go</button></form>"
        "<iframe name=f src='/frame'></iframe>";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        WebDocument doc = parseWebDocument(c.before + after, Text("http://s/"), Text());
        ASSERT_FALSE(doc.links.empty());
        // The shapes contain no links of their own, so the last one must be this.
        EXPECT_EQ(doc.links.back().url, Text("http://s/after"));
        EXPECT_EQ(doc.links.back().text, Text("after it"));
        ASSERT_EQ(doc.forms.size(), 1u);
        EXPECT_EQ(doc.forms[0].action, Text("http://s/send"));
        ASSERT_EQ(doc.forms[0].controls.size(), 4u);
        EXPECT_EQ(doc.forms[0].controls[0].value, Text("v"));
        // No option is marked as selected and none has a value, so the first one counts and its
        // text is sent.
        EXPECT_EQ(doc.forms[0].controls[1].value, Text("one"));
        // In HTML a textarea holds plain text, tags included. In the case after svg the tags are
        // parsed as elements and only the words are left.
        EXPECT_EQ(doc.forms[0].controls[2].value, Text(c.html ? "<b>kept</b>" : "kept"));
        EXPECT_EQ(doc.forms[0].controls[3].label, Text("Go"));
        ASSERT_EQ(doc.frames.size(), 1u);
        EXPECT_EQ(doc.frames[0].url, Text("http://s/frame"));
    }
}

// A tag keeps its first attributes; the rest are dropped.
TEST(WebPage, ATagWithVeryManyAttributesKeepsItsFirst) {
    std::string html = "<a href='/x' target=t";
    // The quoted > must not end the tag: otherwise the remaining attributes would spill into the
    // page as text.
    for (int i = 0; i < 100000; ++i) html += " a" + std::to_string(i) + "='>'";
    html += " name=late>x</a><a href='/y'>y</a>";
    WebDocument doc = parseWebDocument(html, Text("http://s/"), Text());
    ASSERT_EQ(doc.links.size(), 2u);
    EXPECT_EQ(doc.links[0].url, Text("http://s/x"));
    // target is the second attribute, so it survives the cut, and the link after the huge tag is
    // found as usual.
    EXPECT_EQ(doc.links[0].target, Text("t"));
    EXPECT_EQ(doc.links[1].url, Text("http://s/y"));
}

}  // namespace
