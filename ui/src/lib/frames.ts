// WebKit painting on the CPU paints the places a frame changes one by one only while they are
// few; past that, one box around them all. The sidebar's status at the window's foot and the
// counters a job's batch changes above the list lie in opposite corners, so drawn in one frame
// that box is the whole window, every row of the list included. They take turns instead: a
// change that must not share its frame waits for one the other has not taken.

let taken = Number.NaN;
let holder = "";

/**
 * Whether `who` may change the page in the frame of this requestAnimationFrame time; when it
 * may, it holds that frame. A change made then must reach the page before the frame is drawn.
 */
export function takeFrame(time: number, who: string): boolean {
  if (time === taken && holder !== who) return false;
  taken = time;
  holder = who;
  return true;
}
