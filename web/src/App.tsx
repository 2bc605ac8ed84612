export function App() {
  return (
    <main>
      <h1>Quorvane</h1>
      <p>Sign in to link your books.</p>
    </main>
  );
}
