// Laying out the tool strip's buttons and turning stylus presses into commands, toggles and menu requests.
#include "handheld/reader/ToolStrip.h"

namespace cv::reader {

// Keeps the strip's buttons in two lists: buttons_ holds them as they were added, with their
// state, and Layout derives laidOut_ from it with positions for one screen width. Painting and hit
// testing use laidOut_, and pressed_ is an index into it. State changes therefore go into buttons_
// and are followed by a new layout. A press marks a button or asks the owner for a menu; the
// release on the same button flips a toggle and posts the command.
const std::vector<int>& StripSegmentEdges(int scale) {
  static const std::vector<int> low{0, 26, 54, 81, 106, 132, 158, 188, 213, 242, 268, 324, 379, 408, 436, 463};
  static const std::vector<int> high{0, 46, 92, 139, 183, 230, 277, 324, 368, 416, 463, 556, 648, 696, 744, 789};
  // Scale 16 alone selects the low set; every other value gets the high one.
  return scale == 16 ? low : high;
}

void CToolStrip::SetSegments(const int* edges, size_t count) {
  segments_.clear();
  // Each pair of neighbouring edges makes a segment: 0, 26, 54 give x 0 width 26 and x 26 width
  // 28. Writing i + 1 < count keeps a count of 0 from wrapping around.
  for (size_t i = 0; i + 1 < count; ++i) segments_.push_back({edges[i], edges[i + 1] - edges[i]});
  // -1 stands for "not laid out", so the next EnsureLayout with a real width builds the positions
  // from the new segments.
  layoutWidth_ = -1;
}

void CToolStrip::AddButton(int segment, int command, bool shown, bool checkedOrMenu, bool toggle, bool rightAligned) {
  // The values follow the order of the struct's members, which differs from the order of the
  // parameters.
  buttons_.push_back({command, shown, toggle, rightAligned, checkedOrMenu, segment});
  if (layoutWidth_ >= 0) Layout(layoutWidth_);
}

void CToolStrip::EnableButton(int command, bool shown) {
  for (ToolStripButton& button : buttons_) {
    if (button.command == command) {
      button.shown = shown;
      break;
    }
  }
  if (layoutWidth_ >= 0) Layout(layoutWidth_);
  if (owner_) owner_->RepaintStrip();
}

bool CToolStrip::IsShown(int command) const {
  for (const ToolStripButton& button : buttons_)
    if (button.command == command) return button.shown;
  return false;
}

// Asks the laid-out list, so a toggle that is hidden or not yet laid out counts as unchecked,
// whatever buttons_ holds.
bool CToolStrip::IsChecked(int command) const {
  for (const LaidOutButton& button : laidOut_)
    if (button.command == command && button.toggle) return button.checkedOrMenu;
  return false;
}

void CToolStrip::SetChecked(int command, bool checked) {
  for (ToolStripButton& button : buttons_) {
    if (button.command == command && button.toggle) {
      button.checkedOrMenu = checked;
      break;
    }
  }
  if (layoutWidth_ >= 0) Layout(layoutWidth_);
}

void CToolStrip::Layout(int screenWidth) {
  layoutWidth_ = screenWidth;
  std::vector<LaidOutButton> left, right;
  int leftWidth = 0, rightWidth = 0, count = 0;
  for (const ToolStripButton& button : buttons_) {
    // Skipped buttons make the indexes of the two lists differ, which is why buttons are matched
    // by command and not by position.
    if (!button.shown || button.segment < 0 || size_t(button.segment) >= segments_.size()) continue;
    const Segment& segment = segments_[size_t(button.segment)];
    if (segment.x < 0 || segment.width <= 0) continue;
    std::vector<LaidOutButton>& group = button.rightAligned ? right : left;
    int& running = button.rightAligned ? rightWidth : leftWidth;
    group.push_back({running, segment.x, segment.width, button.command, button.toggle, button.checkedOrMenu});
    running += segment.width;
    ++count;
  }
  if (count > 0) {
    // The free width is shared out per button. On 240 pixels, left buttons of 26 and 28 and a
    // right one of 26 leave 160, so the gap is 53: the left ones start at 0 and 79, and the right
    // one is then shifted to 214 and ends at 240.
    const int gap = (screenWidth - rightWidth - leftWidth) / count;
    if (gap > 0) {
      for (size_t i = 0; i < left.size(); ++i) left[i].x += int(i) * gap;
      for (size_t i = 0; i < right.size(); ++i) right[i].x += int(i) * gap;
    }
  }
  const int leftEnd = left.empty() ? 0 : left.back().x + left.back().segmentWidth;
  const int rightEnd = right.empty() ? 0 : right.back().x + right.back().segmentWidth;
  const int shift = screenWidth - rightEnd;
  if (shift - leftEnd > 0)
    for (LaidOutButton& button : right) button.x += shift;
  laidOut_ = std::move(left);
  laidOut_.insert(laidOut_.end(), right.begin(), right.end());
}

int CToolStrip::HitTest(const Rect& client, int x, int y) const {
  const Rect strip = GetRect(client);
  if (y < strip.top || y >= strip.bottom) return -1;
  for (size_t i = 0; i < laidOut_.size(); ++i)
    if (x >= laidOut_[i].x && x < laidOut_[i].x + laidOut_[i].segmentWidth) return int(i);
  return -1;
}

bool CToolStrip::OnPress(const Rect& client, int x, int y) {
  const int hit = HitTest(client, x, y);
  if (hit < 0) {
    pressed_ = -1;
    return false;
  }
  pressed_ = hit;
  if (owner_) owner_->RepaintStrip();
  const LaidOutButton& button = laidOut_[size_t(hit)];
  if (!button.toggle && button.checkedOrMenu) {
    if (owner_) {
      // The stylus is given up before the menu is asked for. Clearing pressed_ afterwards means
      // that a later release posts no command for a menu button.
      owner_->ReleaseStylus();
      owner_->RequestMenu(button.x, GetRect(client).top, button.command);
    }
    pressed_ = -1;
    if (owner_) owner_->RepaintStrip();
  }
  return true;
}

void CToolStrip::OnRelease(const Rect& client, int x, int y) {
  const int hit = HitTest(client, x, y);
  // Only a release on the button that was pressed counts; sliding off it before lifting the stylus
  // calls the command off.
  if (hit >= 0 && hit == pressed_) {
    const int command = laidOut_[size_t(hit)].command;
    if (laidOut_[size_t(hit)].toggle) {
      for (ToolStripButton& button : buttons_) {
        if (button.command == command) {
          button.checkedOrMenu = !button.checkedOrMenu;
          break;
        }
      }
      // The new state reaches laidOut_ before the command is posted, so an owner that calls
      // IsChecked while handling it sees the flipped value.
      Layout(layoutWidth_ < 0 ? 0 : layoutWidth_);
    }
    pressed_ = -1;
    if (owner_) {
      owner_->RepaintStrip();
      owner_->PostCommand(command);
    }
  }
  pressed_ = -1;
}

void CToolStrip::Cancel() {
  pressed_ = -1;
  if (owner_) owner_->RepaintStrip();
}

}  // namespace cv::reader
