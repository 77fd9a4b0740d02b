// The page "workspace". For now it holds the frame: the header with the way home and
// the re-login entry; the account views are added here.
import { useState } from 'preact/hooks';
import { HomeIcon } from '../icons';
import type { AccountRecord } from '../store';
import { ReloginDialog } from './ReloginDialog';

export interface WorkspaceProps {
  account: AccountRecord;
  onUpdate: (id: string, changes: Partial<AccountRecord>) => void;
  onHome: () => void;
}

export function Workspace({ account, onUpdate, onHome }: WorkspaceProps) {
  const [reloginOpen, setReloginOpen] = useState(false);
  // Raised after a re-login so the account views load again.
  const [, setReloadVersion] = useState(0);

  return (
    <>
      <main class="workspace">
        <header class="app-header">
          <span class="brand">Velloran</span>
          <div class="header-actions">
            <button type="button" class="icon-button" aria-label="返回首页" onClick={onHome}>
              <HomeIcon aria-hidden="true" />
            </button>
          </div>
        </header>
        <div class="relogin-row">
          <div>
            <strong>授权 Token</strong>
            <span>失效时重新登录恢复授权</span>
          </div>
          <button type="button" class="relogin-button" onClick={() => setReloginOpen(true)}>
            重新登录
          </button>
        </div>
      </main>
      {reloginOpen && (
        <ReloginDialog
          account={account}
          onUpdate={onUpdate}
          onClose={() => setReloginOpen(false)}
          onReload={() => setReloadVersion((version) => version + 1)}
        />
      )}
    </>
  );
}
