// A library with one export and no dependencies of its own, for the tests of
// the loader's search.
extern "C" __declspec(dllexport) int KivProbe() { return 42; }
