/*
 * Answers the interface and NAT calls from memory instead of a real network stack. One Network
 * object, reached through network(), holds the interfaces, the rules and an optional hook, and its
 * single mutex covers them all. ifAddrGet, ifMaskGet and the calls that add or remove a rule ask
 * the hook first and go on only when it returns 0; ifconfig and ipnet_nat_show_rules go straight
 * to the stored state. ifconfig and ipnet_nat_add_rule check their text in full before storing
 * anything, so a refused call changes nothing. The VxWorks::testing functions work on the same
 * state under the same lock.
 */
#include "VxWorks/ifLib.hpp"
#include "VxWorks/ipnetNat.hpp"
#include "VxWorks/testing/NetworkTestHooks.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

namespace {

constexpr int Ok = 0;
constexpr int Error = -1;

struct Interface {
    std::string address;
    std::uint32_t netmask;
};

// The other members are guarded by lock, which reset() and hooked() do not take themselves: the
// caller must hold it. The constructor needs no lock because no other thread can reach the object
// yet.
struct Network {
    std::mutex lock;
    std::map<std::string, Interface> interfaces;
    std::vector<std::string> rules;
    std::function<int(VxWorks::testing::NetworkCall, const std::string&)> hook;

    Network() { reset(); }
    void reset()
    {
        interfaces = {{"gem0", {"192.168.1.10", 0xFFFFFF00u}}, {"pli0", {"172.20.0.1", 0xFFFFFF00u}}};
        rules.clear();
        hook = nullptr;
    }
    // The hook runs while the caller holds the lock, and std::mutex is not recursive, so a hook
    // must not call back into functions here that take it. Without a hook the answer is 0, which
    // means carry on.
    int hooked(VxWorks::testing::NetworkCall call, const std::string& argument) const
    {
        return hook ? hook(call, argument) : 0;
    }
};

Network& network()
{
    static Network instance;
    return instance;
}

bool isDottedAddress(const std::string& text)
{
    int parts = 0;
    std::size_t position = 0;
    while (parts < 4) {
        std::size_t digits = 0;
        unsigned int value = 0;
        // Reading up to four digits, not three, lets an overlong group show itself while value
        // stays at 9999 or less: "1921" ends with digits at 4 and is refused below.
        while (position < text.size() && text[position] >= '0' && text[position] <= '9' && digits < 4) {
            value = value * 10u + static_cast<unsigned int>(text[position] - '0');
            ++position;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) {
            return false;
        }
        if (++parts < 4) {
            if (position >= text.size() || text[position] != '.') {
                return false;
            }
            ++position;
        }
    }
    // Refuses trailing text: "1.2.3.4.5" has its four groups but stops at the last dot.
    return position == text.size();
}

bool isPort(const std::string& text)
{
    // The limits on length and characters come before std::stol so that it cannot throw; at most
    // it sees 99999, which the range check then refuses. "00080" passes as 80.
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const long port = std::stol(text);
    return port >= 1 && port <= 65535;
}

// A dotted mask or a 0x number; false for anything else.
bool parseMask(const std::string& text, std::uint32_t& mask)
{
    if (isDottedAddress(text)) {
        std::uint32_t value = 0;
        std::istringstream in(text);
        for (int part = 0; part < 4; ++part) {
            unsigned int component = 0;
            char dot = 0;
            in >> component;
            if (part < 3) {
                in >> dot;
            }
            value = (value << 8) | component;
        }
        mask = value;
        return true;
    }
    // At least one and at most eight hex digits after the prefix, so the value fits 32 bits and
    // std::stoul has something to convert.
    if (text.size() < 3 || text.size() > 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X') ||
        !std::all_of(text.begin() + 2, text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
        return false;
    }
    mask = static_cast<std::uint32_t>(std::stoul(text.substr(2), nullptr, 16));
    return true;
}

void printInterface(const std::string& name, const Interface& interface)
{
    std::printf("%s: inet %s netmask 0x%08x\n", name.c_str(), interface.address.c_str(),
                static_cast<unsigned int>(interface.netmask));
}

} // namespace

namespace VxWorks::testing {

void resetNetwork()
{
    std::lock_guard<std::mutex> guard(network().lock);
    network().reset();
}

void setInterface(const std::string& name, const std::string& address, std::uint32_t netmask)
{
    std::lock_guard<std::mutex> guard(network().lock);
    network().interfaces[name] = Interface{address, netmask};
}

void removeInterface(const std::string& name)
{
    std::lock_guard<std::mutex> guard(network().lock);
    network().interfaces.erase(name);
}

void setNetworkHook(std::function<int(NetworkCall, const std::string&)> hook)
{
    std::lock_guard<std::mutex> guard(network().lock);
    network().hook = std::move(hook);
}

std::vector<std::string> installedNatRules()
{
    std::lock_guard<std::mutex> guard(network().lock);
    return network().rules;
}

bool isWellFormedNatRule(const std::string& rule)
{
    // Exactly one blank between words: splitting and joining again gives the same text.
    std::vector<std::string> words;
    std::size_t start = 0;
    // The comparison includes rule.size() so that a trailing blank yields one last empty word.
    // Together with the empty words from doubled blanks, it pushes the count past ten and the rule
    // is refused.
    while (start <= rule.size()) {
        const std::size_t end = rule.find(' ', start);
        words.push_back(rule.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    if (words.size() != 10) {
        return false;
    }
    return words[0] == "rdr" && !words[1].empty() && isDottedAddress(words[2]) && words[3] == "port" &&
           isPort(words[4]) && words[5] == "->" && isDottedAddress(words[6]) && words[7] == "port" &&
           isPort(words[8]) && (words[9] == "tcp" || words[9] == "udp");
}

} // namespace VxWorks::testing

int ifAddrGet(char* interfaceName, char* interfaceAddress)
{
    if (interfaceName == nullptr || interfaceAddress == nullptr) {
        return Error;
    }
    Network& net = network();
    std::lock_guard<std::mutex> guard(net.lock);
    // Asked before the lookup, so the hook also sees names that are not in the table. Whatever
    // non-zero code it gives, the caller gets Error.
    if (net.hooked(VxWorks::testing::NetworkCall::AddrGet, interfaceName) != 0) {
        return Error;
    }
    const auto found = net.interfaces.find(interfaceName);
    if (found == net.interfaces.end()) {
        return Error;
    }
    const std::string& address = found->second.address;
    // The caller's buffer must have room for 17 bytes: up to 16 characters and the zero written
    // after them.
    const std::size_t length = std::min<std::size_t>(address.size(), 16);
    std::memcpy(interfaceAddress, address.data(), length);
    interfaceAddress[length] = '\0';
    return Ok;
}

int ifMaskGet(char* interfaceName, int* netMask)
{
    if (interfaceName == nullptr || netMask == nullptr) {
        return Error;
    }
    Network& net = network();
    std::lock_guard<std::mutex> guard(net.lock);
    if (net.hooked(VxWorks::testing::NetworkCall::MaskGet, interfaceName) != 0) {
        return Error;
    }
    const auto found = net.interfaces.find(interfaceName);
    if (found == net.interfaces.end()) {
        return Error;
    }
    *netMask = static_cast<int>(found->second.netmask);
    return Ok;
}

int ipnet_nat_add_rule(char* rule)
{
    if (rule == nullptr) {
        return Error;
    }
    const std::string text(rule);
    Network& net = network();
    std::lock_guard<std::mutex> guard(net.lock);
    // Unlike the interface calls, the hook's own code goes back to the caller. The hook runs
    // before the form check, so it sees malformed rules too.
    if (const int code = net.hooked(VxWorks::testing::NetworkCall::NatAdd, text); code != 0) {
        return code;
    }
    if (!VxWorks::testing::isWellFormedNatRule(text) ||
        std::find(net.rules.begin(), net.rules.end(), text) != net.rules.end()) {
        return Error;
    }
    net.rules.push_back(text);
    return Ok;
}

int ipnet_nat_remove_rule(char* rule)
{
    if (rule == nullptr) {
        return Error;
    }
    const std::string text(rule);
    Network& net = network();
    std::lock_guard<std::mutex> guard(net.lock);
    if (const int code = net.hooked(VxWorks::testing::NetworkCall::NatRemove, text); code != 0) {
        return code;
    }
    // Matches the exact text that was added; erasing keeps the remaining rules in their order.
    const auto found = std::find(net.rules.begin(), net.rules.end(), text);
    if (found == net.rules.end()) {
        return Error;
    }
    net.rules.erase(found);
    return Ok;
}

int ipnet_nat_show_rules()
{
    Network& net = network();
    std::lock_guard<std::mutex> guard(net.lock);
    for (const std::string& rule : net.rules) {
        std::printf("%s\n", rule.c_str());
    }
    return static_cast<int>(net.rules.size());
}

int ifconfig(const char* arguments)
{
    std::vector<std::string> words;
    if (arguments != nullptr) {
        std::istringstream in{std::string(arguments)};
        for (std::string word; in >> word;) {
            words.push_back(word);
        }
    }
    Network& net = network();
    std::lock_guard<std::mutex> guard(net.lock);
    if (words.empty()) {
        for (const auto& [name, interface] : net.interfaces) {
            printInterface(name, interface);
        }
        return Ok;
    }
    const auto found = net.interfaces.find(words[0]);
    if (found == net.interfaces.end()) {
        return Error;
    }
    if (words.size() == 1) {
        printInterface(found->first, found->second);
        return Ok;
    }
    // Edits go to a copy that is stored only at the end, so a bad mask after a good address leaves
    // the entry as it was.
    Interface changed = found->second;
    if (!isDottedAddress(words[1])) {
        return Error;
    }
    changed.address = words[1];
    // With two words the old netmask stays. Three words, or four without "netmask" in third place,
    // are refused.
    if (words.size() == 4 && words[2] == "netmask") {
        if (!parseMask(words[3], changed.netmask)) {
            return Error;
        }
    } else if (words.size() != 2) {
        return Error;
    }
    found->second = changed;
    return Ok;
}
