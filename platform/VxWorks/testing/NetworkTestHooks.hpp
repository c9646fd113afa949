#pragma once

// Test hooks of the network stand-in. Module code never includes this.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace VxWorks::testing {

// Back to the default table ("gem0" 192.168.1.10/24, "pli0" 172.20.0.1/24), no rules, no hooks.
void resetNetwork();
// Adds or changes an interface (netmask as a number, first component most significant).
void setInterface(const std::string& name, const std::string& address, std::uint32_t netmask);
void removeInterface(const std::string& name);

enum class NetworkCall { AddrGet, MaskGet, NatAdd, NatRemove };
// Called before each call with the call and its argument (interface name or rule text);
// a non-zero return makes the call fail with that code (-1 for the interface calls).
void setNetworkHook(std::function<int(NetworkCall, const std::string&)> hook);

std::vector<std::string> installedNatRules();
// Whether the text is a rule of the accepted form.
bool isWellFormedNatRule(const std::string& rule);

} // namespace VxWorks::testing
