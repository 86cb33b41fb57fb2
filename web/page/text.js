// The text screen, and the notice under the frame.
import { linkBox, notice, text, timings } from './elements.js';

export function line(s, cls) {
  const span = document.createElement('span');
  if (cls) span.className = cls;
  span.textContent = s + '\n';
  text.appendChild(span);
  if (timings.firstText === undefined) timings.firstText = performance.now();
}

// The notice: one line (its whole text in its title, and shown whole
// while tapped or clicked, where no pointer hovers), or the link to share
// in a field of the same place. One that speaks of a flight goes with it;
// one of the page's (`lasting`) stays until the next.
export let lasting = false;
notice.addEventListener('click', () => notice.classList.toggle('whole'));
export function say(message, isError, isLasting) {
  lasting = !!isLasting;
  notice.textContent = message;
  notice.title = message;
  notice.classList.remove('whole');
  notice.classList.toggle('err', !!isError);
  notice.hidden = false;
  linkBox.hidden = true;
}
