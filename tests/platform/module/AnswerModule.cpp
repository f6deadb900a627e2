// A module for the loader's tests: one exported function.
extern "C" __attribute__((visibility("default"))) int kova_answer()
{
    return 42;
}
