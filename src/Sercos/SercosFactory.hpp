#pragma once

namespace Os {
class OsFacadeIf;
}

namespace Sercos {

class ConnectionConfigurationIDNList;

// Builds the IDN list of one connection end.
class SercosFactory {
public:
    explicit SercosFactory(Os::OsFacadeIf& os) : os_(os) {}
    virtual ~SercosFactory() = default;

    // A new list (at most 100 IDNs, 1492 data bytes); the caller owns it.
    virtual ConnectionConfigurationIDNList* createConnectionConfigurationList() const;

private:
    Os::OsFacadeIf& os_;
};

} // namespace Sercos
