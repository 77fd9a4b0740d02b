// Sign-in again by the original card code. An account that has bound its e-mail also
// gives the e-mail and the site password; the relay's answer ticks that box itself.
import { useState } from 'preact/hooks';
import type { AccessModeProps, SubmitSteps } from '../accessAttempt';
import { activateCustomer } from '../api';
import { AccessFormFrame } from './AccessFormFrame';
import { CardCodeField } from './CardCodeField';
import { EmailField } from './EmailField';
import { SitePasswordField } from './SitePasswordField';

export function RestoreForm({ attempt, accountId, baseUrl, onCancel }: AccessModeProps) {
  const [cardCode, setCardCode] = useState('');
  const [emailBound, setEmailBound] = useState(false);
  const [password, setPassword] = useState('');

  const clearSecrets = () => setPassword('');
  const steps: SubmitSteps = {
    prepare: () => {
      const checked = emailBound ? attempt.checkedEmail() : undefined;
      return (id, deviceId) =>
        activateCustomer(baseUrl, cardCode, deviceId, id, accountId ? [accountId] : [], {
          email: checked,
          password: emailBound ? password : undefined,
        });
    },
    clearInputs: () => {
      setCardCode('');
      clearSecrets();
    },
    clearSecrets,
    onCredentialsRequired: () => setEmailBound(true),
  };

  return (
    <>
      <p class="intro">未补绑老账号可仅用原卡密恢复。已绑定账号还需验证邮箱和本站密码。</p>
      <AccessFormFrame attempt={attempt} submitText="登录" signsIn steps={steps} onCancel={onCancel}>
        <CardCodeField value={cardCode} onInput={setCardCode} />
        <label class="access-check">
          <input type="checkbox" checked={emailBound} onChange={(event) => setEmailBound(event.currentTarget.checked)} />
          我已绑定 QQ 邮箱
        </label>
        {emailBound && (
          <>
            <EmailField value={attempt.email} onInput={attempt.setEmail} />
            <SitePasswordField isNew={false} value={password} onInput={setPassword} />
          </>
        )}
      </AccessFormFrame>
    </>
  );
}
