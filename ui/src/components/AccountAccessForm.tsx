// The one form through which the page gets, renews or binds a session in the core:
// activation by card code, sign-in by e-mail, restore by the original card code, and
// e-mail binding. The host makes or changes the account record on success.
//
// Each mode is its own form with its own inputs, emptied when a tab is chosen; the
// e-mail typed and the state of the attempt (a send or submit running, its message,
// the wait the relay set) stay with this form across the tabs.
import type { ComponentType } from 'preact';
import { useState } from 'preact/hooks';
import { useAccessAttempt, type AccessModeProps } from '../accessAttempt';
import { DEFAULT_BASE_URL } from '../config';
import { ActivateForm } from './ActivateForm';
import { BindForm } from './BindForm';
import { LoginForm } from './LoginForm';
import { RestoreForm } from './RestoreForm';

export type AccessMode = 'activate' | 'login' | 'restore' | 'bind';

export interface AccountAccessFormProps {
  accountId?: string;
  baseUrl?: string;
  binding?: boolean;
  onSuccess: (accountId: string, expiresAt: string | null) => void;
  onCancel?: () => void;
}

type TabMode = Exclude<AccessMode, 'bind'>;

const TAB_TEXT: Record<TabMode, string> = {
  activate: '卡密激活',
  login: '已有账号登录',
  restore: '原卡密重新登录',
};

const MODE_FORM: Record<AccessMode, ComponentType<AccessModeProps>> = {
  activate: ActivateForm,
  login: LoginForm,
  restore: RestoreForm,
  bind: BindForm,
};

export function AccountAccessForm({
  accountId,
  baseUrl = DEFAULT_BASE_URL,
  binding = false,
  onSuccess,
  onCancel,
}: AccountAccessFormProps) {
  // Each choice of a tab, the shown one too, counts: the mode's form starts afresh.
  const [tab, setTab] = useState<{ mode: AccessMode; chosen: number }>({
    mode: binding ? 'bind' : accountId ? 'login' : 'activate',
    chosen: 0,
  });
  const attempt = useAccessAttempt(accountId, baseUrl, onSuccess);

  const { mode } = tab;
  const tabs: TabMode[] = accountId ? ['login', 'restore'] : ['activate', 'login', 'restore'];
  const ModeForm = MODE_FORM[mode];

  function changeTab(next: TabMode) {
    setTab(({ chosen }) => ({ mode: next, chosen: chosen + 1 }));
    attempt.clearMessages();
  }

  return (
    <section class="account-access">
      {mode !== 'bind' && (
        <nav class="access-tabs" aria-label="账号入口">
          {tabs.map((name) => (
            <button key={name} type="button" aria-pressed={name === mode} disabled={attempt.busy} onClick={() => changeTab(name)}>
              {TAB_TEXT[name]}
            </button>
          ))}
        </nav>
      )}
      <ModeForm
        key={tab.chosen}
        attempt={attempt}
        accountId={accountId}
        baseUrl={baseUrl}
        onCancel={onCancel}
      />
    </section>
  );
}
