// The home page without a stored account: the access form, whose success makes the
// installation's one account record and opens the workspace.
import { IN_DESKTOP_SHELL } from '../api';
import { newAccount, type AccountRecord } from '../store';
import { AccountAccessForm } from './AccountAccessForm';

export interface SignInScreenProps {
  storageWritable: boolean;
  onSuccess: (record: AccountRecord) => void;
  onOpen: () => void;
}

export function SignInScreen({ storageWritable, onSuccess, onOpen }: SignInScreenProps) {
  return (
    <main class="activation-shell">
      <section class="activation-panel">
        <header class="brand">Velloran</header>
        <h1>登录与激活</h1>
        {IN_DESKTOP_SHELL && storageWritable ? (
          <AccountAccessForm
            onSuccess={(accountId, expiresAt) => {
              onSuccess(newAccount(accountId, '', expiresAt));
              onOpen();
            }}
          />
        ) : (
          <p class="form-error" role="alert">
            请使用桌面端并确保本地存储可用。
          </p>
        )}
      </section>
    </main>
  );
}
