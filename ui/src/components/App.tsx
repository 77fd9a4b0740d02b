// Root of the page: reads the store once, keeps the account list, writes every
// change back while the store is writable, and shows the home page or the workspace.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { diagnoseCodexConfig } from '../api';
import { loadAccounts, saveAccounts, type AccountRecord } from '../store';
import { SpinnerIcon } from '../icons';
import { HomePage } from './HomePage';
import { ProductTour } from './ProductTour';
import { Workspace } from './Workspace';

export type PageId = 'home' | 'workspace';

// With several stored records only the one applied to Codex stays, else the first.
async function chooseOneRecord(list: AccountRecord[]): Promise<AccountRecord[]> {
  try {
    const report = await diagnoseCodexConfig();
    const current = report?.currentAccountId;
    const match = list.find((record) => current != null && record?.id === current);
    if (match) return [match];
  } catch {
    // An unknown current account keeps the first record.
  }
  return [list[0]];
}

export function App() {
  const [accounts, setAccounts] = useState<AccountRecord[]>([]);
  const [requestedPage, setRequestedPage] = useState<PageId>('home');
  const [loaded, setLoaded] = useState(false);
  const [storageWritable, setStorageWritable] = useState(true);
  // Read by the save effect, which must not re-run when the flag changes.
  const writable = useRef(true);

  const markNotWritable = useCallback(() => {
    writable.current = false;
    setStorageWritable(false);
  }, []);

  useEffect(() => {
    let live = true;
    (async () => {
      let list: AccountRecord[] = [];
      let readable = true;
      try {
        list = await loadAccounts();
      } catch {
        readable = false;
      }
      if (list.length > 1) list = await chooseOneRecord(list);
      if (!live) return;
      if (!readable) markNotWritable();
      setAccounts(list);
      setRequestedPage('home');
      setLoaded(true);
    })();
    return () => {
      live = false;
    };
  }, [markNotWritable]);

  // Each change sends its own write of the whole list, the first right after loading.
  useEffect(() => {
    if (!loaded || !writable.current) return;
    saveAccounts(accounts).catch(markNotWritable);
  }, [accounts, loaded, markNotWritable]);

  const replaceWith = useCallback((record: AccountRecord) => setAccounts([record]), []);
  const openWorkspace = useCallback(() => setRequestedPage('workspace'), []);
  const goHome = useCallback(() => setRequestedPage('home'), []);
  const updateAccount = useCallback((id: string, changes: Partial<AccountRecord>) => {
    setAccounts((list) => list.map((record) => (record.id === id ? { ...record, ...changes } : record)));
  }, []);

  if (!loaded) {
    return (
      <main class="activation-shell">
        <section class="activation-panel loading-panel">
          <SpinnerIcon class="spin" aria-hidden="true" />
        </section>
      </main>
    );
  }

  const account = accounts[0];
  const page: PageId = requestedPage === 'workspace' && account ? 'workspace' : 'home';
  // The tour stays mounted while the user moves between the two pages.
  return (
    <>
      {page === 'workspace' ? (
        <Workspace account={account} onUpdate={updateAccount} onHome={goHome} />
      ) : (
        <HomePage account={account} storageWritable={storageWritable} onSuccess={replaceWith} onOpen={openWorkspace} />
      )}
      <ProductTour page={page} onPageChange={setRequestedPage} />
    </>
  );
}
