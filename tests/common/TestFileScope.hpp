#pragma once

// The namespace of a test file's own names (its fixtures, fakes and helpers). The test
// programs are unity builds, several test files compiled as one: there the build gives
// every file an id of its own, which keeps the files' names apart. Built on its own, a
// file uses the anonymous namespace.
//
//   #include "common/TestFileScope.hpp"
//   namespace ZV_TEST_FILE_NAMESPACE {
//   ...
//   } // namespace

#ifdef ZV_UNITY_FILE_ID
#define ZV_TEST_FILE_NAMESPACE ZV_UNITY_FILE_ID
#else
#define ZV_TEST_FILE_NAMESPACE
#endif
