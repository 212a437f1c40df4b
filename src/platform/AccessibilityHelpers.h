#pragma once

#include <string>
#include <vector>

#include "platform/Accessibility.h"

namespace tarnlow {

// Reads the attribute only when the element lists it: two requests per read. Nothing on any
// failure.
AXValue readAttribute(Accessibility& ax, const ElementRef& element, const std::string& name);
// Reads each of `names` that the element lists, with one fetch of its names for all of them:
// one request, and one more per name listed. Nothing for the others, and on any failure.
std::vector<AXValue> readAttributes(Accessibility& ax, const ElementRef& element, const std::vector<std::string>& names);

// Turns a value into text: geometry as "x=%g y=%g" and friends, lists as "<array of size %d>",
// an element as its title (or role, or generic description), a string as itself, a number as
// its decimal digits. Nothing gives nothing, and so does an element whose role request failed
// because its application is gone, did not answer or access is off.
std::optional<std::string> describeValue(Accessibility& ax, const AXValue& value);

}  // namespace tarnlow
