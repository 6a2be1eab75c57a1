// The tags of the views the library adds to (or finds on) the call screen.
// The phone host watches the call screen for the same tags, so both take
// them from here.
#pragma once

inline constexpr long kOverlayTag = 999;        // the lookup overlay above the call view
inline constexpr long kLogoTag = 998;           // the directory logo
inline constexpr long kDisplayLabelTag = 996;   // the iOS 8 display label the library adds
inline constexpr long kHandOverTag = 888;       // the off-screen view a lookup started without a call screen
