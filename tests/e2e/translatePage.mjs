// What the Translate suites share: the screen's ready check, its buttons and selects as a
// person uses them, and the SRT files they translate.

export const SCREEN_READY = `
  const h1 = document.querySelector('h1');
  return typeof window.__quilloraEvent === 'function' && !!h1 && h1.textContent === 'Translate';`;

// A button's own text, its icon left out.
const LABEL = `const label = (b) => [...b.childNodes].filter((n) => !(n.getAttribute && n.getAttribute('aria-hidden'))).map((n) => n.textContent).join('').trim();
  const button = [...document.querySelectorAll('button')].find((b) => new RegExp(arguments[0]).test(label(b)));`;

// Clicks the enabled button whose text matches the pattern; false when there is none.
export function clickButton(session, pattern) {
  return session.execute(`${LABEL} if (!button || button.disabled) return false; button.click(); return true;`, [pattern]);
}

// Whether the button whose text matches the pattern is disabled, and its tooltip; null when there is none.
export function buttonState(session, pattern) {
  return session.execute(`${LABEL} return button ? { disabled: button.disabled, title: button.title } : null;`, [pattern]);
}

// Picks an option of a select the way a person does (React listens to "change").
export function choose(session, ariaLabel, value) {
  return session.execute(
    `const select = document.querySelector('select[aria-label="' + arguments[0] + '"]');
     if (!select || select.disabled) return false;
     Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, arguments[1]);
     select.dispatchEvent(new Event('change', { bubbles: true }));
     return select.value === arguments[1];`,
    [ariaLabel, value],
  );
}

const stamp = (ms) => {
  const pad = (n, width = 2) => String(n).padStart(width, '0');
  return `${pad(Math.floor(ms / 3600000))}:${pad(Math.floor(ms / 60000) % 60)}:${pad(Math.floor(ms / 1000) % 60)},${pad(ms % 1000, 3)}`;
};

// An SRT of the lines; cue i runs from 1 + 3i s for 2.5 s.
export const srt = (lines) => lines.map((line, i) => `${i + 1}\n${stamp(1000 + 3000 * i)} --> ${stamp(3500 + 3000 * i)}\n${line}\n`).join('\n');
