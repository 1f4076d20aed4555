#pragma once
// The entry point the launcher looks up in the application module.
#define QUILLORA_EXPORT __attribute__((visibility("default")))
extern "C" QUILLORA_EXPORT int quillora_run(int argc, char** argv);
