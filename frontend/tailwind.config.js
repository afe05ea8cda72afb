/** @type {import('tailwindcss').Config} */
export default {
  darkMode: "class",
  content: [
    "./index.html",
    "./{app,shell,dependencies,transcribe,subtitles,extract-sync-embed,media,dubbing,voices}/**/*.{ts,tsx}",
  ],
  theme: { extend: {} },
  plugins: [],
};
