// The first responder: the one view that has the keyboard. A search bar
// becomes it when editing begins and stops being it when editing ends;
// "endEditing:" on a view ends the editing of whatever inside it has the
// keyboard.
//
//   "endEditing:"                              (UIView; added by this family)
#pragma once

#include "platform/objc/Runtime.h"

namespace ui {

// The view that has the keyboard, or none.
Ref<Object> firstResponder();
// Hands the keyboard to the view (none: to nobody). Callers tell their own
// delegates; the view that had it is not told here.
void setFirstResponder(id view);

}  // namespace ui

// Adds "endEditing:" (bool force -> bool) to the view class.
void addEditingMethods(Class* viewClass);
