// The user's own requests under way (a folder listing, an app operation, a
// key press) and the background work that gives way to them.
//
// A background child (one started below normal priority: the app list's
// label reads) waits to start while a request of the user's is under way,
// and for a short moment after the last one ended: its answer is still being
// drawn then, and a user who acts often acts again at once. A lower priority
// alone does not suffice, because the background children and the user's
// share more than the processors: the adb server, the cable and the phone
// serve them in turn. The wait never lasts past a limit, so a long copy slows
// the background work without stopping it.
#pragma once

#include <chrono>

namespace quorvel {

// How long background starts keep waiting after the last request ended.
inline constexpr std::chrono::milliseconds kUserRequestSettle{300};
// The longest one background start waits.
inline constexpr std::chrono::milliseconds kLongestGiveWay{2000};

// Marks one request of the user's as under way for its lifetime.
class UserRequestUnderWay {
 public:
  UserRequestUnderWay();
  ~UserRequestUnderWay();
  UserRequestUnderWay(const UserRequestUnderWay&) = delete;
  UserRequestUnderWay& operator=(const UserRequestUnderWay&) = delete;
};

// Waits until no request of the user's is under way and the last one ended
// at least `settle` ago, at most `longest`. True when it got there; false
// when it gave up at the limit or the wait was ended (stop_giving_way).
bool give_way_to_user_requests(std::chrono::milliseconds settle = kUserRequestSettle,
                               std::chrono::milliseconds longest = kLongestGiveWay);

// Ends every wait now and later, so that the program's end is not held up.
void stop_giving_way();

}  // namespace quorvel
