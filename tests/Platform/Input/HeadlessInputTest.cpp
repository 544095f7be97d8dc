/*
 * Scripts keyboard, mouse and joystick input without hardware and pins down what a caller reads
 * back. A test plays both sides: it sets or queues states and failures through system.Keyboard(),
 * system.Mouse() or system.Joystick(), then reads through the device object that the same system
 * created. A device has to be acquired before a read succeeds, and a lost read takes the
 * acquisition away again. Queued passes are served before the held state. ButtonLatch, which
 * spreads quick clicks over several reads, is tested on its own.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/Input/InputDevices.h"

namespace platform {
namespace {

TEST(HeadlessKeyboard, HeldStateRepeatsAndScriptedPassesBecomeHeld) {
  HeadlessInputSystem system;
  auto keyboard = system.CreateKeyboard();
  ASSERT_TRUE(keyboard);
  KeyStates keys{};
  EXPECT_EQ(keyboard->Read(keys), DeviceRead::NotAcquired);
  ASSERT_TRUE(keyboard->Acquire());

  system.Keyboard().Press(28);
  // Reading does not use up a held key, so repeated reads keep showing it down.
  for (int pass = 0; pass < 3; ++pass) {
    ASSERT_EQ(keyboard->Read(keys), DeviceRead::Ok);
    EXPECT_EQ(keys[28], kInputDown);
  }

  KeyStates scripted{};
  scripted[57] = kInputDown;
  // Two passes are queued, one per read. A pass replaces the whole keyboard state, which is why
  // key 28, held until now, reads 0 in the first.
  system.Keyboard().QueueStates(scripted);
  system.Keyboard().QueueStates(KeyStates{});
  ASSERT_EQ(keyboard->Read(keys), DeviceRead::Ok);
  EXPECT_EQ(keys[57], kInputDown);
  EXPECT_EQ(keys[28], 0);
  ASSERT_EQ(keyboard->Read(keys), DeviceRead::Ok);
  EXPECT_EQ(keys[57], 0);
  // The last scripted pass holds afterwards.
  system.Keyboard().Press(30);
  ASSERT_EQ(keyboard->Read(keys), DeviceRead::Ok);
  EXPECT_EQ(keys[30], kInputDown);
}

TEST(HeadlessKeyboard, LostReadLeavesTheStatesAndNeedsAcquiring) {
  HeadlessInputSystem system;
  auto keyboard = system.CreateKeyboard();
  ASSERT_TRUE(keyboard->Acquire());
  KeyStates keys{};
  // An arbitrary marker: if the failed read wrote to the array at all, this value would be gone.
  keys[5] = 0x12;
  system.Keyboard().Press(1);
  system.Keyboard().QueueFailure(DeviceRead::Lost);
  EXPECT_EQ(keyboard->Read(keys), DeviceRead::Lost);
  EXPECT_EQ(keys[5], 0x12);
  EXPECT_EQ(keys[1], 0);
  // The loss was queued once, but it also dropped the acquisition, so reads are refused until
  // Acquire succeeds again. Key 1, pressed before the loss, is still held then.
  EXPECT_EQ(keyboard->Read(keys), DeviceRead::NotAcquired);
  ASSERT_TRUE(keyboard->Acquire());
  EXPECT_EQ(keyboard->Read(keys), DeviceRead::Ok);
  EXPECT_EQ(keys[1], kInputDown);

  system.Keyboard().SetAcquireFails(true);
  keyboard->Unacquire();
  EXPECT_FALSE(keyboard->Acquire());
  // Two successful calls and the refused one: failed attempts count too.
  EXPECT_EQ(system.Keyboard().AcquireCalls(), 3);
}

TEST(HeadlessMouse, MotionIsReadOnceButtonsStay) {
  HeadlessInputSystem system;
  auto mouse = system.CreateMouse();
  ASSERT_TRUE(mouse->Acquire());
  system.Mouse().Move(3, -4);
  system.Mouse().Move(1, 1);
  system.Mouse().Turn(-2);
  system.Mouse().SetButton(1, true);
  MouseState state;
  // Moves add up until they are read: 3 + 1 = 4 across and -4 + 1 = -3 down.
  ASSERT_EQ(mouse->Read(state), DeviceRead::Ok);
  EXPECT_EQ(state.dx, 4);
  EXPECT_EQ(state.dy, -3);
  EXPECT_EQ(state.wheel, -2);
  EXPECT_EQ(state.buttons[1], kInputDown);
  ASSERT_EQ(mouse->Read(state), DeviceRead::Ok);
  EXPECT_EQ(state.dx, 0);
  EXPECT_EQ(state.wheel, 0);
  EXPECT_EQ(state.buttons[1], kInputDown);

  MouseState scripted;
  scripted.dx = 10;
  scripted.buttons[2] = kInputDown;
  // The state and the failure form one queue, served in this order. The scripted state replaces
  // the buttons as well, so button 1, held so far, comes up.
  system.Mouse().QueueState(scripted);
  system.Mouse().QueueFailure();
  ASSERT_EQ(mouse->Read(state), DeviceRead::Ok);
  EXPECT_EQ(state.dx, 10);
  EXPECT_EQ(state.buttons[1], 0);
  EXPECT_EQ(state.buttons[2], kInputDown);
  MouseState untouched = state;
  EXPECT_EQ(mouse->Read(state), DeviceRead::Lost);
  EXPECT_EQ(state.dx, untouched.dx);
  ASSERT_TRUE(mouse->Acquire());
  ASSERT_EQ(mouse->Read(state), DeviceRead::Ok);
  // With the queue empty, the scripted buttons stay held, but the scripted motion of 10 is not
  // reported twice.
  EXPECT_EQ(state.dx, 0);
  EXPECT_EQ(state.buttons[2], kInputDown);
}

// Each read reports one change per button, oldest first; unreported changes beyond the latch's
// depth drop in press-and-release pairs, so the button still ends where it really is.
TEST(ButtonLatch, OneChangePerReadInOrder) {
  ButtonLatch latch;
  latch.Change(0, true);
  latch.Change(0, false);
  latch.Change(2, true);
  // The second argument is the button's present state, used when no change is waiting. Button 0 is
  // already up, yet its latched press comes out first, then its release.
  EXPECT_EQ(latch.Take(0, false), kInputDown);
  EXPECT_EQ(latch.Take(2, true), kInputDown);
  EXPECT_EQ(latch.Take(0, false), 0);
  EXPECT_EQ(latch.Take(0, false), 0);
  // A repeated state is no change.
  latch.Change(1, false);
  EXPECT_EQ(latch.Take(1, false), 0);
  // Three clicks in one pass: four changes fit, the fifth and sixth push out the oldest pair.
  for (int i = 0; i < 3; ++i) {
    latch.Change(1, true);
    latch.Change(1, false);
  }
  std::string seen;
  // The four kept changes read D, u, D, u; the fifth read finds nothing latched and returns the
  // state passed in, up.
  for (int i = 0; i < 5; ++i) seen += latch.Take(1, false) ? 'D' : 'u';
  EXPECT_EQ(seen, "DuDuu");
  // Cleared: the state now is what counts; out-of-range buttons pass the state through.
  latch.Change(1, true);
  latch.Clear();
  EXPECT_EQ(latch.Take(1, false), 0);
  latch.Change(9, true);
  EXPECT_EQ(latch.Take(9, true), kInputDown);
}

TEST(HeadlessMouse, PointerIsCarriedOnceSet) {
  HeadlessInputSystem system;
  auto mouse = system.CreateMouse();
  ASSERT_TRUE(mouse->Acquire());
  MouseState state;
  ASSERT_EQ(mouse->Read(state), DeviceRead::Ok);
  EXPECT_FALSE(state.hasPointer);
  system.Mouse().SetPointer(12, -3);
  ASSERT_EQ(mouse->Read(state), DeviceRead::Ok);
  EXPECT_TRUE(state.hasPointer);
  EXPECT_EQ(state.pointerX, 12);
  EXPECT_EQ(state.pointerY, -3);
  // Unlike motion, the position is still reported on a read with no new SetPointer.
  ASSERT_EQ(mouse->Read(state), DeviceRead::Ok);
  EXPECT_TRUE(state.hasPointer);
}

TEST(HeadlessInputSystem, CreationFailuresAndJoystick) {
  HeadlessInputSystem system;
  // The failure applies to one creation only; the next call succeeds.
  system.FailNextKeyboard();
  EXPECT_FALSE(system.CreateKeyboard());
  EXPECT_FALSE(system.LastError().empty());
  EXPECT_TRUE(system.CreateKeyboard());
  system.FailNextMouse();
  EXPECT_FALSE(system.CreateMouse());
  EXPECT_TRUE(system.CreateMouse());

  EXPECT_EQ(system.JoystickCount(), 0);
  EXPECT_FALSE(system.CreateJoystick(0));
  system.SetJoystickCount(1);
  auto joystick = system.CreateJoystick(0);
  ASSERT_TRUE(joystick);
  JoystickState state;
  state.axes[0] = 17;
  system.Joystick().SetState(state);
  JoystickState read;
  EXPECT_EQ(joystick->Read(read), DeviceRead::NotAcquired);
  ASSERT_TRUE(joystick->Acquire());
  system.Joystick().QueueFailure();
  EXPECT_EQ(joystick->Read(read), DeviceRead::Lost);
  // The lost read left the caller's state alone. The 17 set before acquiring survives the loss and
  // arrives after the next Acquire.
  EXPECT_EQ(read.axes[0], 0);
  ASSERT_TRUE(joystick->Acquire());
  EXPECT_EQ(joystick->Read(read), DeviceRead::Ok);
  EXPECT_EQ(read.axes[0], 17);
}

}  // namespace
}  // namespace platform
