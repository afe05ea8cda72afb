import { Route, Routes } from "react-router";

function Placeholder() {
  return (
    <main className="flex h-screen items-center justify-center gap-2">
      <span className="material-symbols-outlined" aria-hidden="true">
        subtitles
      </span>
      <h1 className="text-xl font-semibold">Quillora</h1>
    </main>
  );
}

export default function App() {
  return (
    <Routes>
      <Route path="*" element={<Placeholder />} />
    </Routes>
  );
}
