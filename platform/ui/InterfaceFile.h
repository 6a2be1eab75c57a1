// Interface files: screens described as data, made by class name and wired
// to their owner ("File's Owner") when they are loaded.
//
// The rule: a file holds names and values, never code. Every object it makes
// is of a class known by name that answers +alloc with an object of exactly
// that class (addAlloc below), and every property and outlet goes through the
// object's own setter or instance variable, so a file can do nothing that its
// classes could not.
//
// An interface file is the resource "<name>.nib" of a bundle: an XML
// property list whose top level is a dictionary.
//
//   <dict>
//     <key>objects</key>                      made in this order
//     <array>
//       <dict>
//         <key>id</key> <string>cell</string>                 the object's name in this file
//         <key>class</key> <string>TableCellView</string>
//         <key>properties</key>                               each key K is set by "setK:"
//         <dict>
//           <key>reuseIdentifier</key> <string>tblCellView</string>   a text: Text
//           <key>tag</key> <integer>3</integer>                       an integer: long
//           <key>alpha</key> <real>0.5</real>                         a real: double
//           <key>hidden</key> <true/>                                 a boolean: bool
//           <key>frame</key> <array> x y width height </array>        four numbers: CGRect
//         </dict>
//         <key>subviews</key> <array> <string>label</string> </array> ids, added in order
//       </dict>
//     </array>
//     <key>connections</key>                  made once every object exists
//     <array>
//       <dict>
//         <key>object</key> <string>File's Owner</string>     whose outlet
//         <key>outlet</key> <string>tblCell</string>
//         <key>target</key> <string>cell</string>             what it is set to
//       </dict>
//       <dict>
//         <key>object</key> <string>button</string>           a control
//         <key>action</key> <string>buttonEvent:</string>     sent on touch up inside
//         <key>target</key> <string>File's Owner</string>     to this object
//       </dict>
//     </array>
//   </dict>
//
// An outlet K is set by "setK:" (id) when the object answers it, else through
// the instance variable K or _K. An action is added to its control with
// "addTarget:action:forControlEvents:". "File's Owner" stands for the owner
// given to the load. Then every object made that answers "awakeFromNib" hears it, in
// file order. Loading answers the top-level objects (those not made the
// subview of another), in file order; what nothing else holds is freed when
// the caller lets the list go.
//
// The whole file is checked before anything is made: a file that is missing,
// not a property list or not of this form raises
// "NSInternalInconsistencyException" naming the file and the fault, as do an
// unknown class and a class without its own +alloc. A property or outlet that
// the object lacks raises "NSUnknownKeyException"; a value of the wrong type
// for its setter raises as any mistyped send does.
//
//   "loadNibNamed:owner:options:"      (NSBundle; added by this family)
#pragma once

#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"

#include <string>
#include <string_view>
#include <vector>

namespace ui_detail {
template <class T>
Ref<Object> allocObject(Class*, SEL) {
    return makeObject<T>();
}
}  // namespace ui_detail

// Lets interface files make objects of T: call in T's setUpClass.
template <class T>
void addAlloc(Class* c) {
    c->addClassMethod("alloc", &ui_detail::allocObject<T>);
}

// The interface file `name` of the bundle (an NSBundle; none: the main
// bundle), loaded with `owner` as File's Owner (may be none).
std::vector<Ref<Object>> loadInterfaceFile(id bundle, const Text& name, id owner);

// The same from the bytes of a file; `fileName` names it in errors.
std::vector<Ref<Object>> loadInterfaceFileBytes(std::string_view bytes, const std::string& fileName, id owner);

// Makes this family known by name.
void registerInterfaceFileClasses();
