// Waiting for input or a wake-up: WaitForMultipleObjects on the console's input and the wake
// event; the console's input records become bytes for the key decoder.
#include "term/screen.hpp"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <vector>

namespace tideloom::term {
namespace {

ConsoleEvent eventOf(const INPUT_RECORD& record) {
  ConsoleEvent event;
  if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
    event.kind = ConsoleEvent::Kind::Resize;
  } else if (record.EventType == KEY_EVENT) {
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    event.kind = ConsoleEvent::Kind::Key;
    event.keyDown = key.bKeyDown != 0;
    event.virtualKey = key.wVirtualKeyCode;
    event.unit = static_cast<char16_t>(key.uChar.UnicodeChar);
    event.repeat = key.wRepeatCount;
    // AltGr reports right Alt with left Ctrl: a character, not alt+character.
    event.alt = (key.dwControlKeyState & LEFT_ALT_PRESSED) != 0 &&
                (key.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) == 0;
  }
  return event;
}

}  // namespace

Screen::Events Screen::wait(const WakePipe& wake, std::optional<std::chrono::milliseconds> timeout) {
  Events events;
  const int timeoutMs = waitLimitMs(timeout);
  HANDLE input = reinterpret_cast<HANDLE>(_get_osfhandle(in_));
  HANDLE wakeEvent = reinterpret_cast<HANDLE>(wake.handle());
  HANDLE handles[2] = {input, wakeEvent};
  if (WaitForMultipleObjects(2, handles, FALSE, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs)) ==
      WAIT_FAILED) {
    events.inputClosed = true;
    return events;
  }
  if (WaitForSingleObject(wakeEvent, 0) == WAIT_OBJECT_0) wake.drain();
  const bool inputReady = WaitForSingleObject(input, 0) == WAIT_OBJECT_0;
  timeOutKeys(events, inputReady);
  if (!inputReady) return events;
  DWORD waiting = 0;
  if (GetNumberOfConsoleInputEvents(input, &waiting) == 0) {
    events.inputClosed = true;
    return events;
  }
  std::vector<INPUT_RECORD> records(std::clamp<DWORD>(waiting, 1, 256));
  DWORD read = 0;
  if (ReadConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()), &read) == 0) {
    events.inputClosed = true;
    return events;
  }
  std::vector<ConsoleEvent> consoleEvents;
  consoleEvents.reserve(read);
  for (DWORD i = 0; i < read; ++i) consoleEvents.push_back(eventOf(records[i]));
  const ConsoleInputDecoder::Decoded decoded = console_.decode(consoleEvents);
  events.resized = decoded.resized;
  if (!decoded.bytes.empty()) {
    std::vector<std::string> keys = keys_.feed(decoded.bytes);
    events.keys.insert(events.keys.end(), keys.begin(), keys.end());
    keyDeadline_.reset();  // a sequence still unfinished waits afresh from its last byte
  }
  return events;
}

}  // namespace tideloom::term
