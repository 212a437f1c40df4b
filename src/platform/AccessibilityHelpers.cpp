/*
 * Reads attributes of accessibility elements and turns the values into text. Both readers fetch
 * the element's list of attribute names first and ask for a value only if its name is listed;
 * errors come back as empty values. describeValue picks the text by the kind of value held, and
 * for an element it makes further requests through the same interface, so describing can itself
 * wait on the other application.
 */
#include "platform/AccessibilityHelpers.h"

#include <algorithm>
#include <cstdio>
#include <type_traits>

namespace tarnlow {

AXValue readAttribute(Accessibility& ax, const ElementRef& element, const std::string& name) {
    if (!element) return {};
    std::vector<std::string> names;
    if (ax.copyAttributeNames(element, names) != AXError::Success) return {};
    if (std::find(names.begin(), names.end(), name) == names.end()) return {};
    AXResult result = ax.copyAttributeValue(element, name);
    return result.ok() ? std::move(result.value) : AXValue();
}

std::vector<AXValue> readAttributes(Accessibility& ax, const ElementRef& element, const std::vector<std::string>& names) {
    // Sized up front so that values[i] belongs to names[i] whatever fails. If the second of three
    // names is unlisted, values[1] stays empty and the other two keep their places.
    std::vector<AXValue> values(names.size());
    std::vector<std::string> listed;
    if (!element || ax.copyAttributeNames(element, listed) != AXError::Success) return values;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (std::find(listed.begin(), listed.end(), names[i]) == listed.end()) continue;
        AXResult result = ax.copyAttributeValue(element, names[i]);
        // One failed value leaves its own slot empty and the loop goes on to the remaining names.
        if (result.ok()) values[i] = std::move(result.value);
    }
    return values;
}

namespace {

template <class... Args>
std::string format(const char* pattern, Args... args) {
    char buffer[160];
    int n = std::snprintf(buffer, sizeof buffer, pattern, args...);
    // snprintf returns the length the full text would need, not what it wrote. A text of 200
    // characters is cut to the 159 that fit before the terminator. The negative case must be
    // tested first, since converted to an unsigned size it would pass for a huge length.
    return n < 0 ? std::string() : std::string(buffer, std::min<std::size_t>(n, sizeof buffer - 1));
}

// `elementDepth` counts how many elements we are describing inside one another: an element
// whose title or role is itself an element is described by its generic text rather than
// followed, so that a strange tree cannot make the describer recurse without end.
std::optional<std::string> describe(Accessibility& ax, const AXValue& value, int elementDepth) {
    return std::visit(
        [&](const auto& v) -> std::optional<std::string> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, std::string>) {
                return v;
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return std::to_string(v);
            } else if constexpr (std::is_same_v<T, double>) {
                // Fifteen significant digits keep 0.1 as "0.1", where seventeen would show
                // 0.10000000000000001.
                return format("%.15g", v);
            } else if constexpr (std::is_same_v<T, AXBoolean>) {
                return std::string(v == AXBoolean::True ? "1" : "0");
            } else if constexpr (std::is_same_v<T, Point>) {
                return format("x=%g y=%g", v.x, v.y);
            } else if constexpr (std::is_same_v<T, Size>) {
                return format("w=%g h=%g", v.width, v.height);
            } else if constexpr (std::is_same_v<T, Rect>) {
                return format("x=%g y=%g w=%g h=%g", v.x, v.y, v.width, v.height);
            } else if constexpr (std::is_same_v<T, Range>) {
                return format("pos=%ld len=%ld", v.location, v.length);
            } else if constexpr (std::is_same_v<T, AXIllegalGeometry>) {
                return std::string("AXValue???");
            } else if constexpr (std::is_same_v<T, AXList>) {
                // Gives the count without visiting the entries, so a list costs no requests and no
                // recursion.
                return format("<array of size %d>", static_cast<int>(v.size()));
            } else if constexpr (std::is_same_v<T, ElementRef>) {
                if (!v) return std::nullopt;
                if (elementDepth > 0) return v->genericDescription();
                // Asked for directly rather than through readAttribute, which would turn every
                // error into an empty value and hide the difference between the failures told
                // apart below.
                AXResult role = ax.copyAttributeValue(v, ax::kRole);
                // A request that failed (the application is gone, did not answer, or access
                // is off) says nothing about the element: no text rather than a made-up one.
                if (role.error == AXError::InvalidElement || role.error == AXError::CannotComplete ||
                    role.error == AXError::APIDisabled)
                    return std::nullopt;
                // Other errors, such as NoValue, leave the element describable, so its generic
                // text is used.
                if (!role.ok()) return v->genericDescription();
                AXValue title = readAttribute(ax, v, ax::kTitle);
                if (!title.isNothing()) {
                    // A title that yields no text, such as an empty element handle, falls through
                    // to the role. A title that is a non-empty element comes back as its generic
                    // text, because the depth is now 1.
                    if (auto text = describe(ax, title, elementDepth + 1)) return text;
                }
                if (auto text = describe(ax, role.value, elementDepth + 1)) return text;
                return v->genericDescription();
            } else if constexpr (std::is_same_v<T, AXOtherValue>) {
                return v.text;
            } else {
                // The condition depends on T, so it fails only when a kind of value reaches this
                // branch: adding one to AXValue::Storage without a branch here stops the build.
                static_assert(!sizeof(T*), "every kind of value has a description");
            }
        },
        value.storage());
}

}  // namespace

std::optional<std::string> describeValue(Accessibility& ax, const AXValue& value) {
    return describe(ax, value, 0);
}

}  // namespace tarnlow
