const root = document.getElementById("root");
root.innerHTML = '<main class="card"><img src="/logo.svg" alt="" width="72" height="72"><h1>Keelory AI</h1><p>The web UI has not been built into this copy.</p></main>';
