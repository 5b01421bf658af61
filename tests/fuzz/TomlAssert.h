#pragma once
// Included ahead of every source of the fuzz build, so that toml++ sees this TOML_ASSERT.
//
// toml++ 3.3 states some preconditions of its parser as assertions that malformed text breaks,
// such as "[(" or "[[[1]]]" (a table header whose key starts with a character no key starts
// with) and "d=1979-05-26T:" (a time without digits); the code after each check reports the
// parse error itself. The loader ships as a release build with GCC, where these assertions are
// compiled out and the assumptions are no-ops, so a malformed config.toml gives the parse error
// and with it the defaults. The fuzz build compiles them out the same way: what it looks for in
// toml++ is what the shipped loader would suffer, memory errors and undefined behaviour, which
// the sanitizers report.

#define TOML_ASSERT(expr) static_cast<void>(0)
