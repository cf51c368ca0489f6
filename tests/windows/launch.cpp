// The parent of a tideloom.exe that a test starts: runs the program its arguments name, waits,
// and ends with that program's exit status. Built once as explorer.exe, the name of Windows's
// graphical file manager, and once as launch.exe, any other parent.
#include <process.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const intptr_t status = _spawnv(_P_WAIT, argv[1], argv + 1);
  return status < 0 ? 127 : static_cast<int>(status);
}
