// Signs the stored account in again under the same account id when its authorisation
// at the relay service has lapsed. Only "取消" and a successful sign-in close it.
import type { AccountRecord } from '../store';
import { AccountAccessForm } from './AccountAccessForm';

export interface ReloginDialogProps {
  account: Pick<AccountRecord, 'id' | 'relayUrl'>;
  onUpdate: (id: string, changes: Partial<AccountRecord>) => void;
  onClose: () => void;
  onReload: () => void;
}

// The service address behind a stored relay URL: one final "/v1" or "/v1/" removed.
export function reloginBaseUrl(relayUrl: string): string {
  return relayUrl.replace(/\/v1\/?$/, '');
}

export function ReloginDialog({ account, onUpdate, onClose, onReload }: ReloginDialogProps) {
  return (
    <div class="modal-backdrop">
      <section class="confirmation-modal access-modal" role="dialog" aria-modal="true" aria-label="重新登录">
        <h2>重新登录当前账号</h2>
        <AccountAccessForm
          accountId={account.id}
          baseUrl={reloginBaseUrl(account.relayUrl)}
          onCancel={onClose}
          onSuccess={(id, expiresAt) => {
            onUpdate(id, { expiresAt });
            onClose();
            onReload();
          }}
        />
      </section>
    </div>
  );
}
