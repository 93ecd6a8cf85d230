// Loaded by the module service test as "HqTestModule.dll".
extern "C" __attribute__((visibility("default"))) int hqTestAnswer()
{
    return 42;
}
