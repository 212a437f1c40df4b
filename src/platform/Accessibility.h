#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/Geometry.h"

namespace tarnlow {

// One element of another application's accessibility tree. Each platform derives its own;
// identity is decided by the platform (same application object, same facet).
class AccessibilityElement {
public:
    virtual ~AccessibilityElement() = default;
    virtual bool isSameElement(const AccessibilityElement& other) const = 0;
    virtual std::size_t hashValue() const = 0;
    // Text used when even the role of the element cannot be read. Never empty and never one
    // of the classification words "AXMenu", "AXMenuItem", "AXTextField".
    virtual std::string genericDescription() const = 0;
};

// Shared, comparable handle. The platform's reference is given up when the last holder goes.
class ElementRef {
public:
    ElementRef() = default;
    explicit ElementRef(std::shared_ptr<const AccessibilityElement> element)
        : element_(std::move(element)) {}

    explicit operator bool() const { return element_ != nullptr; }
    const AccessibilityElement* get() const { return element_.get(); }
    const AccessibilityElement& operator*() const { return *element_; }
    const AccessibilityElement* operator->() const { return element_.get(); }
    long useCount() const { return element_.use_count(); }

    friend bool operator==(const ElementRef& a, const ElementRef& b) {
        if (a.element_ == b.element_) return true;
        if (!a.element_ || !b.element_) return false;
        return a.element_->isSameElement(*b.element_);
    }

    template <class T>
    const T* as() const { return dynamic_cast<const T*>(element_.get()); }

private:
    std::shared_ptr<const AccessibilityElement> element_;
};

struct ElementRefHash {
    std::size_t operator()(const ElementRef& e) const { return e ? e->hashValue() : 0; }
};

// The most elements one read of another application's menus takes in, whatever its tree: the
// read of one menu, and a full read that opens every submenu in turn. What lies beyond is left
// out, and the mirror logs it. An implementation may give fewer children of one element, but
// never fewer than one more than this: the one more tells the read that it was cut.
inline constexpr std::size_t kMaxElementsPerRead = 5000;

// The two boolean values of the accessibility interface, compared by identity.
enum class AXBoolean { False, True };

// A value the platform could not give a more specific kind to.
struct AXOtherValue {
    std::string text;
    bool operator==(const AXOtherValue&) const = default;
};

// A geometry value whose kind is none of point, size, rectangle or range.
struct AXIllegalGeometry {
    bool operator==(const AXIllegalGeometry&) const = default;
};

class AXValue;
using AXList = std::vector<AXValue>;

// Nothing, text, number, boolean, element, list, point, size, rectangle, range or other.
class AXValue {
public:
    using Storage = std::variant<std::monostate, std::string, std::int64_t, double, AXBoolean,
                                 ElementRef, AXList, Point, Size, Rect, Range, AXIllegalGeometry,
                                 AXOtherValue>;

    AXValue() = default;
    AXValue(std::string s) : v_(std::move(s)) {}
    AXValue(const char* s) : v_(std::string(s)) {}
    AXValue(std::int64_t n) : v_(n) {}
    AXValue(int n) : v_(static_cast<std::int64_t>(n)) {}
    AXValue(double d) : v_(d) {}
    AXValue(AXBoolean b) : v_(b) {}
    AXValue(ElementRef e) : v_(std::move(e)) {}
    AXValue(AXList l) : v_(std::move(l)) {}
    AXValue(Point p) : v_(p) {}
    AXValue(Size s) : v_(s) {}
    AXValue(Rect r) : v_(r) {}
    AXValue(Range r) : v_(r) {}
    AXValue(AXIllegalGeometry g) : v_(g) {}
    AXValue(AXOtherValue o) : v_(std::move(o)) {}

    bool isNothing() const { return std::holds_alternative<std::monostate>(v_); }
    template <class T>
    bool is() const { return std::holds_alternative<T>(v_); }
    template <class T>
    const T* get() const { return std::get_if<T>(&v_); }
    const Storage& storage() const { return v_; }

private:
    Storage v_;
};

enum class AXError {
    Success,
    Failure,
    IllegalArgument,
    InvalidElement,          // the element is gone (its application quit, or it was destroyed)
    CannotComplete,          // the application did not answer within the time limit
    AttributeUnsupported,
    ActionUnsupported,
    NoValue,
    APIDisabled,
};

struct AXResult {
    AXError error = AXError::Failure;
    AXValue value;
    bool ok() const { return error == AXError::Success; }
};

// Attribute and action names of the accessibility interface.
namespace ax {
inline constexpr const char* kFocusedApplication = "AXFocusedApplication";
inline constexpr const char* kMenuBar = "AXMenuBar";
inline constexpr const char* kChildren = "AXChildren";
inline constexpr const char* kRole = "AXRole";
inline constexpr const char* kTitle = "AXTitle";
inline constexpr const char* kEnabled = "AXEnabled";
// The check mark of a checked item; an empty text marks a toggle that is off.
inline constexpr const char* kMenuItemMarkChar = "AXMenuItemMarkChar";
inline constexpr const char* kMenuItemCmdChar = "AXMenuItemCmdChar";
inline constexpr const char* kMenuItemCmdModifiers = "AXMenuItemCmdModifiers";
inline constexpr const char* kMenuItemCmdGlyph = "AXMenuItemCmdGlyph";
inline constexpr const char* kMenuItemPrimaryUIElement = "AXMenuItemPrimaryUIElement";
// The entry's access key (mnemonic), as text: one character.
inline constexpr const char* kMenuItemAccessKey = "AXMenuItemAccessKey";
inline constexpr const char* kSize = "AXSize";
inline constexpr const char* kRoleMenu = "AXMenu";
inline constexpr const char* kRoleMenuBar = "AXMenuBar";
inline constexpr const char* kRoleMenuItem = "AXMenuItem";
inline constexpr const char* kRoleTextField = "AXTextField";
inline constexpr const char* kPressAction = "AXPress";
}  // namespace ax

// The accessibility interface. Called from the main thread and from the cache reader at the
// same time: implementations must be safe for that, and every request must end (answer, error
// or time limit); none may hang.
class Accessibility {
public:
    virtual ~Accessibility() = default;
    // The system-wide element; empty when the platform cannot make one.
    virtual ElementRef createSystemWide() = 0;
    virtual AXResult copyAttributeValue(const ElementRef& element, const std::string& attribute) = 0;
    virtual AXError copyAttributeNames(const ElementRef& element, std::vector<std::string>& names) = 0;
    virtual AXError performAction(const ElementRef& element, const std::string& action) = 0;
    // Access is granted when either answers true.
    virtual bool apiEnabled() = 0;
    virtual bool isProcessTrusted() = 0;
};

}  // namespace tarnlow
