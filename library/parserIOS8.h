// The lookup engine of iOS 8.
#pragma once

#include "Engine.h"

class parserIOS8 : public LookupEngine {
public:
    OBJC_CLASS(parserIOS8, LookupEngine)
    parserIOS8() : LookupEngine(EngineKind::IOS8) {}
    void GetContact(const Text& callerText) override;

    // --- display operations and question ---
    // The iOS 8 call screen: the name label is the attached view, with the
    // display label (tag 996) and the overlay (tag 999) added above it.
    void SetDisplayName(const Text& name) override;
    void SetDisplay(const Text& text) override;
    void SetDisplayLine2(const Text& text) override;
    void SetAlternateName(const Text& text) override;

protected:
    Ref<Object> infoOverlay(const Ref<Object>& view) const override;
    Ref<Object> infoBackground() const override;

public:
    // --- end display operations and question ---
};
