/* What hxza_importhost.exe reports on standard output for the test that runs it: one line
 * "key=value" per fact, written at once. */
#pragma once

/* key=<path of the module that holds address>, or key=none. */
void reportModuleOf(const char* key, const void* address);

/* The host's calls into the system DLLs it uses (SystemCalls.c). */
void reportSystemCalls(void);
