#pragma once

// The API test component's wrapper: its externals are the debug wrapper's, so it has
// nothing of its own yet.

namespace Cds {

class CodeSysApiTestFunctionWrapper {
public:
    virtual ~CodeSysApiTestFunctionWrapper() = default;
};

} // namespace Cds
