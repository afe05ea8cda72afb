// Subtitle files the editor's end-to-end suite and its benchmark make: a SubRip file as users
// bring them, UTF-8 with a byte-order mark and CRLF line ends.

const stamp = (ms) => {
  const pad = (value, width = 2) => String(value).padStart(width, '0');
  return `${pad(Math.floor(ms / 3_600_000))}:${pad(Math.floor(ms / 60_000) % 60)}:${pad(Math.floor(ms / 1000) % 60)},${pad(ms % 1000, 3)}`;
};

// Cue n: two speakers in every fifth (from the second), a long line in every third, italics
// in every seventh, else "Line n".
export function cueText(n) {
  if (n % 5 === 2) return `- Harbour letter ${n},\r\n- Déjà leaves?`;
  if (n % 3 === 0) return `This cue number ${n} has a line that runs long enough to wrap in a narrow column of the table`;
  if (n % 7 === 0) return `<i>In italics ${n}</i>`;
  return `Line ${n}`;
}

// `count` cues, one every 2.7 s, each 2.5 s long.
export function tenThousandCues(count = 10000) {
  const cues = [];
  for (let n = 1; n <= count; n++) {
    const start = (n - 1) * 2700;
    cues.push(`${n}\r\n${stamp(start)} --> ${stamp(start + 2500)}\r\n${cueText(n)}\r\n`);
  }
  return `\uFEFF${cues.join('\r\n')}`;
}
