// Picture transitions: the back buffer redrawn onto the screen row by row or
// column by column, each step paced by the display's vertical retrace. The
// unit reads the back buffer, writes the screen and owns no buffers.
#pragma once

#include <cstdint>

struct Saver;

// Direction codes. A code a transition does not list makes it return at once.
constexpr uint8_t kMirrorUp = 0, kMirrorDown = 1;
constexpr uint8_t kSmearTopToBottom = 0, kSmearBottomToTop = 1, kSmearRightToLeft = 2, kSmearLeftToRight = 3;
// The row codes are the reverse of the smear's.
constexpr uint8_t kStripeBottomToTop = 0, kStripeTopToBottom = 1, kStripeRightToLeft = 2, kStripeLeftToRight = 3;
constexpr uint8_t kSlideFromBottom = 0, kSlideFromTop = 1, kSlideFromRight = 2, kSlideFromLeft = 3;

// Waits `delay` times for the start of a vertical retrace; 0 waits for nothing.
void WaitRetrace(Saver& s, uint8_t delay);

// The 320 pixels of a back-buffer row (0..199) to a screen row.
void CopyRowToScreen(Saver& s, uint16_t source_row, uint16_t destination_row);
// The 200 pixels of a back-buffer column (0..319), top to bottom, to a screen column.
void CopyColumnToScreen(Saver& s, uint16_t source_column, uint16_t destination_column);
// Copies count bytes within the screen so that overlapping areas come out
// right: backwards from the end when the source lies below the destination,
// forwards otherwise. count is a multiple of 4; 0 copies nothing.
void MoveBytes(Saver& s, const uint8_t* source, uint8_t* destination, uint16_t count);

// A band of up to 41 rows showing the picture upside down runs down (1) or up (0).
void MirrorBandWipe(Saver& s, uint8_t direction, uint8_t delay);
// The picture uncovered line by line, the part not yet uncovered repeating the current line.
void SmearWipe(Saver& s, uint8_t direction, uint8_t delay);
// The picture uncovered line by line, copies of the current line at growing
// distances beyond it with colour-0 lines between. Leaves the draw colour at 0.
void StripeWipe(Saver& s, uint8_t direction, uint8_t delay);
// The picture slides in over what the screen shows: rows one at a time,
// columns two at a time.
void SlideIn(Saver& s, uint8_t direction, uint8_t delay);
