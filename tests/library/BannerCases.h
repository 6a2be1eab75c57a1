// The banner as both presenters lay it out (before iOS 8 and on iOS 8): the
// overlay's frame by screen height and the text's marker, the font size and
// the text shown. One table, so that the two cannot drift apart.
#pragma once

#include "platform/foundation/Geometry.h"

struct BannerCase {
    double screenHeight;
    const char* text;
    CGRect overlay;
    double fontSize;
    const char* shown;
};

inline const BannerCase kBannerCases[] = {
    {568, "Eniro", CGRectMake(0, 434, 335, 20), 14, "    Eniro"},
    {480, "Eniro", CGRectMake(0, 346, 335, 20), 14, "    Eniro"},
    {667, "Eniro", CGRectMake(0, 434, 335, 20), 14, "    Eniro"},   // base capped at 454
    {568, "***Top", CGRectMake(0, 334, 335, 20), 15, "    Top"},
    {480, "***Top", CGRectMake(0, 246, 335, 20), 15, "    Top"},
    {568, "**Big", CGRectMake(0, 414, 335, 40), 18, "    Big"},
    {568, "--Small", CGRectMake(0, 439, 335, 15), 9, "    Small"},
    {568, "a**b--c", CGRectMake(0, 439, 335, 15), 9, "    abc"},     // the last marker decides
    {568, "**both--", CGRectMake(0, 439, 335, 15), 9, "    both"},
    {568, "Ann||Lee", CGRectMake(0, 434, 335, 20), 14, "    Ann||Lee"},   // no separator rule here
    {568, "", CGRectMake(0, 434, 335, 20), 14, "    "},
};
