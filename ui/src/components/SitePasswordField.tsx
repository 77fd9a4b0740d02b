// The site password input, with the line that tells it apart from the mailbox's own.
export interface SitePasswordFieldProps {
  // A password being set, not one signing in.
  isNew: boolean;
  value: string;
  onInput: (value: string) => void;
}

export function SitePasswordField({ isNew, value, onInput }: SitePasswordFieldProps) {
  return (
    <>
      <label>
        本站密码
        <input
          type="password"
          autocomplete={isNew ? 'new-password' : 'current-password'}
          required
          value={value}
          onInput={(event) => onInput(event.currentTarget.value)}
        />
      </label>
      <p class="diagnostic">这是本站登录密码，不是 QQ 邮箱密码或 SMTP 授权码。</p>
    </>
  );
}
