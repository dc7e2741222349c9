// Entry of Vellamont.exe.
#include <windows.h>

#include "app/program_entry_win32.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return vellamont::VellamontMain(instance); }
