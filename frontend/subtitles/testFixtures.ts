// Subtitle files the tests of this folder share.

/**
 * An ASS file whose events are, in order: a Comment, a dialogue line with italics, a drawing,
 * a karaoke line, a sign made only of override blocks, a dialogue line with a comma and a
 * line break in its own style, and a dialogue line with a character outside the Basic
 * Multilingual Plane.
 * The dialogue lines are at 11, 15 and 16.
 */
export const ASS_LINES = [
  "[Script Info]",
  "Title: Test",
  "ScriptType: v4.00+",
  "",
  "[V4+ Styles]",
  "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding",
  "Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,2,2,10,10,10,1",
  "",
  "[Events]",
  "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text",
  "Comment: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,,A comment line",
  "Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,,{\\i1}Hello{\\i0} there",
  "Dialogue: 0,0:00:02.00,0:00:03.00,Sign,,0,0,0,,{\\p1}m 0 0 l 100 0 100 100 0 100{\\p0}",
  "Dialogue: 0,0:00:03.00,0:00:05.00,Default,,0,0,0,,{\\k20}Ka{\\k30}ra{\\k25}o{\\k40}ke",
  "Dialogue: 0,0:00:04.00,0:00:05.00,Sign,,0,0,0,,{\\an8\\pos(320,50)}{\\fad(200,200)}\\N",
  "Dialogue: 1,0:00:05.00,0:00:06.00,Alt,Narrator,0,0,20,,Second, with a comma\\Nand a break",
  "Dialogue: 0,0:00:07.00,0:00:09.00,Default,,0,0,0,,Party time \u{1F389}",
  "",
];
